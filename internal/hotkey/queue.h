// The key-down queue behind a hotkey handle: the backend pushes presses,
// the listener waits for them together with its stop signal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace framehold::hotkey {

class KeyQueue {
 public:
  // Adds one press; ignored once the queue has ended.
  void Push();

  // Ends the queue for good: waiting callers wake and get false, and
  // presses still queued are dropped.
  void End();

  // True when a press was taken; false on a requested stop (checked first,
  // so it wins over a ready press) or an ended queue.
  bool Wait(std::stop_token stop);

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::uint64_t presses_ = 0;
  bool ended_ = false;
};

}  // namespace framehold::hotkey
