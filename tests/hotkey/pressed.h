// Waits for the next press of a registered combination, for the hotkey tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "internal/hotkey/hotkey.h"

namespace framehold::hotkey {

// Takes one press that is already queued or arrives within the patience;
// false when none comes. Presses arrive in the order they were sent, so after
// a later press has been taken, every earlier one is already in the queue and
// this answers at once.
inline bool NextPress(Handle& h, std::chrono::milliseconds patience) {
  std::stop_source stop;
  std::jthread timer([&stop, patience](std::stop_token cancel) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, cancel, patience, [] { return false; });
    stop.request_stop();
  });
  return h.Wait(stop.get_token());
}

}  // namespace framehold::hotkey
