/*
 * Keeps presses as a bare count under one mutex, so each successful Wait takes one, and notifies
 * after unlocking so woken waiters need not block on the notifier.
 */
#include "internal/hotkey/queue.h"

namespace framehold::hotkey {

void KeyQueue::Push() {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ++presses_;
  }
  cv_.notify_all();
}

void KeyQueue::End() {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
    presses_ = 0;
  }
  cv_.notify_all();
}

bool KeyQueue::Wait(std::stop_token stop) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, stop, [this] { return presses_ > 0 || ended_; });
  if (stop.stop_requested() || ended_) return false;
  --presses_;
  return true;
}

}  // namespace framehold::hotkey
