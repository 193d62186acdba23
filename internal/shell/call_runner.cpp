#include "internal/shell/call_runner.h"

#include <utility>

namespace framehold::shell {

CallRunner::~CallRunner() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

bool CallRunner::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return ended_.wait_until(lock, deadline, [&] { return running_ == 0; });
}

void CallRunner::Start(std::function<void()> task) {
  std::vector<Worker> finished;
  std::lock_guard lock(mu_);
  // Threads whose call has ended are joined here, so the list stays as long
  // as the number of calls in flight.
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      finished.push_back(std::move(*it));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  ++running_;
  std::thread thread([this, task = std::move(task), done] {
    task();
    // Under the lock, so that Start, which joins finished threads while
    // holding it, never joins one that still waits for it.
    std::lock_guard ending(mu_);
    --running_;
    done->store(true);
    ended_.notify_all();
  });
  workers_.push_back({std::move(thread), std::move(done)});
  for (auto& w : finished) w.thread.join();
}

}  // namespace framehold::shell
