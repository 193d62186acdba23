// The threads that bridge calls run on: one per call, so that a slow call (an
// upload, a capture) never holds up the others. The runner outlives every
// call it started: its destructor waits for them.
#pragma once

#include <atomic>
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

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex mu_;
  std::vector<Worker> workers_;
};

}  // namespace framehold::shell
