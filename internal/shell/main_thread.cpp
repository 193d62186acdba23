/*
 * Runs functions on the main thread by queueing them as sources on GLib's default context. Call
 * waits for its job and Post does not; LoopEnded wakes the waiters, and from then on new jobs are
 * refused and queued ones skipped. Each Job shares the State, which therefore outlives the
 * MainThread if need be.
 */
#include "internal/shell/main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace framehold::shell {

struct MainThread::State {
  // Taken when the State is made, so the MainThread has to be constructed on the main thread.
  std::thread::id mainId = std::this_thread::get_id();
  std::mutex mu;
  std::condition_variable changed;
  bool running = false;
  bool ended = false;
};

namespace {

struct Job {
  std::shared_ptr<MainThread::State> state;
  std::function<void()> fn;
  std::shared_ptr<bool> done;  // set under state->mu; only for Call
};

gboolean RunJob(gpointer data) {
  auto* job = static_cast<Job*>(data);
  bool ended;
  {
    std::lock_guard lock(job->state->mu);
    ended = job->state->ended;
  }
  // Run without the lock, since fn may itself call Post, which takes it.
  if (!ended && job->fn) job->fn();
  // Set even when fn was skipped, so the waiting Call can return.
  if (job->done) {
    std::lock_guard lock(job->state->mu);
    *job->done = true;
    job->state->changed.notify_all();
  }
  return G_SOURCE_REMOVE;
}

void FreeJob(gpointer data) { delete static_cast<Job*>(data); }

void Queue(Job* job) {
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where busier sources could hold the jobs back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunJob, job, FreeJob);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

MainThread::MainThread() : state_(std::make_shared<State>()) {}

MainThread::~MainThread() = default;

bool MainThread::IsMain() const { return std::this_thread::get_id() == state_->mainId; }

bool MainThread::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}

void MainThread::Call(const std::function<void()>& fn) {
  // Waiting here would block the very loop that has to run the job.
  if (IsMain()) {
    fn();
    return;
  }
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(state_->mu);
    if (state_->ended) return;
  }
  // The job gets its own copy of fn, because Call may return at the loop's end with the job still
  // queued.
  Queue(new Job{state_, fn, done});
  std::unique_lock lock(state_->mu);
  // Checking `ended` again covers a loop that ends after the test above.
  state_->changed.wait(lock, [&] { return *done || state_->ended; });
}

void MainThread::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->ended) return;
  }
  Queue(new Job{state_, std::move(fn), nullptr});
}

void MainThread::LoopStarted() {
  std::lock_guard lock(state_->mu);
  state_->running = true;
}

void MainThread::LoopEnded() {
  std::lock_guard lock(state_->mu);
  state_->running = false;
  state_->ended = true;
  state_->changed.notify_all();
}

}  // namespace framehold::shell
