#include "internal/shell/main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace framehold::shell {

// Work crosses threads only through this queue and its lock (so that
// ThreadSanitizer, which cannot see GLib's own locks, sees every hand-over);
// the GSource merely wakes the loop to drain it.
struct MainThread::State {
  struct Job {
    std::function<void()> fn;
    std::shared_ptr<bool> done;  // set under mu once fn ran; only for Call
  };

  std::thread::id mainId = std::this_thread::get_id();
  std::mutex mu;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool running = false;
  bool ended = false;
  GSource* wake = nullptr;  // owned by MainThread

  void Drain() {
    std::unique_lock lock(mu);
    while (!jobs.empty() && !ended) {
      Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job.fn();
      job.fn = nullptr;  // whatever it holds goes here, on the main thread
      lock.lock();
      if (job.done) {
        *job.done = true;
        changed.notify_all();
      }
    }
  }

  void Push(Job job) {
    {
      std::lock_guard lock(mu);
      if (ended) return;
      jobs.push_back(std::move(job));
    }
    // Thread-safe: marks the source ready and wakes the main context.
    g_source_set_ready_time(wake, 0);
  }
};

namespace {

gboolean DispatchWake(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  // The State lives as long as the source (both belong to MainThread).
  auto* state =
      *reinterpret_cast<MainThread::State**>(reinterpret_cast<char*>(source) + sizeof(GSource));
  state->Drain();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs wakeFuncs = {nullptr, nullptr, DispatchWake, nullptr, nullptr, nullptr};

}  // namespace

MainThread::MainThread() : state_(std::make_shared<State>()) {
  GSource* source = g_source_new(&wakeFuncs, sizeof(GSource) + sizeof(State*));
  *reinterpret_cast<State**>(reinterpret_cast<char*>(source) + sizeof(GSource)) = state_.get();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_name(source, "framehold main-thread queue");
  g_source_attach(source, nullptr);
  state_->wake = source;
}

MainThread::~MainThread() {
  LoopEnded();
  g_source_destroy(state_->wake);
  g_source_unref(state_->wake);
}

bool MainThread::IsMain() const { return std::this_thread::get_id() == state_->mainId; }

bool MainThread::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}

void MainThread::Call(const std::function<void()>& fn) {
  if (IsMain()) {
    fn();
    return;
  }
  auto done = std::make_shared<bool>(false);
  state_->Push(State::Job{fn, done});
  std::unique_lock lock(state_->mu);
  state_->changed.wait(lock, [&] { return *done || state_->ended; });
}

void MainThread::Post(std::function<void()> fn) {
  state_->Push(State::Job{std::move(fn), nullptr});
}

void MainThread::LoopStarted() {
  std::lock_guard lock(state_->mu);
  state_->running = true;
}

void MainThread::LoopEnded() {
  std::deque<State::Job> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->running = false;
    state_->ended = true;
    dropped.swap(state_->jobs);
    state_->changed.notify_all();
  }
  // Work that never ran is released here, on the main thread.
}

}  // namespace framehold::shell
