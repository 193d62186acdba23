// The threads that bridge calls run on: one per call, so that a slow call (an
// upload, a capture) never holds up the others. The runner outlives every
// call it started: its destructor waits for them, so a program that must
// end in bounded time asks WaitIdle first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framehold::shell {

class CallRunner {
 public:
  CallRunner() = default;
  ~CallRunner();
  CallRunner(const CallRunner&) = delete;
  CallRunner& operator=(const CallRunner&) = delete;

  // Runs task on a new thread.
  void Start(std::function<void()> task);
  // Waits until no call runs, or until the deadline; true when none runs.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex mu_;
  std::condition_variable ended_;
  int running_ = 0;
  std::vector<Worker> workers_;
};

}  // namespace framehold::shell
