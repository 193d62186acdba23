// Hands work from any thread to the GTK main loop. The thread that creates a
// MainThread is the main thread. Work for the loop is queued as idle sources
// on the default main context (never run in the calling thread, which
// g_main_context_invoke would do while no loop owns the context). Once the
// loop has ended, queued and new work is dropped and waiters return.
#pragma once

#include <functional>
#include <memory>

namespace framehold::shell {

class MainThread {
 public:
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool IsMain() const;
  // True between LoopStarted and LoopEnded.
  bool Running() const;

  // Runs fn on the main thread and waits for it; at once on the main thread.
  // From another thread after the loop has ended, fn does not run.
  void Call(const std::function<void()>& fn);
  // Queues fn for the main loop without waiting.
  void Post(std::function<void()> fn);

  // Called on the main thread: just before the loop runs, and after it
  // returned.
  void LoopStarted();
  void LoopEnded();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace framehold::shell
