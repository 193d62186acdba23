// Work that may wait for the player's game: once a capture's pixels are
// read, its encoding and its upload run at a lower priority than anything
// the player started, so that a game busy on every core keeps its frame
// times.
//
// Encoding runs in the idle class (SCHED_IDLE): a core that runs only such
// threads counts as free when a game's thread wakes, so the game takes it
// at once. A niced thread does not: the core it holds counts as busy, a
// waking game thread may be queued behind the game's other thread instead,
// and frames run late even at nice 19 (bench/frame_pacing shows both). The
// idle class alone could starve under a game that leaves no core idle, so
// work in it is given a deadline, after which what is left continues at
// kBackgroundNice, which still gets its share of the CPU. An upload, which
// mostly waits for the network and cannot stop halfway, runs at
// kBackgroundNice throughout.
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

// Puts the calling thread in the idle class, which it cannot leave (an
// unprivileged thread cannot raise its own priority), and names it. Where
// the class is refused, the thread goes to kBackgroundNice instead.
void EnterIdle(std::string_view name);

// The cores that other programs leave free right now: the cores this
// process may run on less the runnable tasks besides the caller; at least 1.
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
