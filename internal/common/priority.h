// Work that may wait for the player's game: once a capture's pixels are
// read, its encoding and its upload run at a lower priority than anything
// the player started, so that a game busy on every core keeps its frame
// times. A niced thread still gets its share of the CPU (unlike
// SCHED_IDLE, which a game on every core would starve), so the work ends.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace framehold::common {

// The nice value of background work.
inline constexpr int kBackgroundNice = 10;

// Lowers the calling thread's own priority to kBackgroundNice (never raises
// it) and names the thread (at most 15 bytes are kept).
void EnterBackground(std::string_view name);

// The cores that other programs leave free right now: online cores less the
// runnable tasks besides the caller; at least 1.
unsigned FreeCores();

// Runs fn on a thread of its own at background priority and waits for it;
// on the calling thread as it is when no thread can be had.
template <typename Fn>
auto InBackground(std::string_view name, Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  std::optional<R> out;
  try {
    std::thread t([&] {
      EnterBackground(name);
      out.emplace(fn());
    });
    t.join();
  } catch (const std::system_error&) {
    if (!out) out.emplace(fn());
  }
  return std::move(*out);
}

}  // namespace framehold::common
