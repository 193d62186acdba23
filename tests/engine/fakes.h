// Stand-ins for the engine's platform services, and a media service on
// loopback whose replies a test scripts. Everything a capture thread may
// touch is held through shared pointers, so a thread that outlives its test
// never reaches freed memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/engine/engine.h"
#include "internal/hotkey/queue.h"
#include "tests/support/loopback_server.h"

namespace framehold::engine::testing {

using namespace std::chrono_literals;

// How long a test waits for something that must happen before it calls it a
// failure; never reached when the code works.
inline constexpr auto kPatience = 30s;

// Hotkey service whose handles the test presses by hand.
class FakeHotkeys : public hotkey::Service {
 public:
  struct State {
    hotkey::KeyQueue queue;
    std::vector<std::uint32_t> modifiers;
    std::uint32_t key = 0;
    std::mutex mu;
    bool registered = false;
    bool unregistered = false;
  };

  std::optional<std::string> refuse;  // Register fails with this text

  std::unique_ptr<hotkey::Handle> New(std::span<const std::uint32_t> modifiers,
                                      std::uint32_t key) override;

  // The state of the last handle made; null before the first.
  std::shared_ptr<State> Last();
  void Press() { Last()->queue.Push(); }

 private:
  std::mutex mu_;
  std::shared_ptr<State> last_;
};

// Records the Progress reports and lets the test wait for them.
class Recorder {
 public:
  void Add(const Progress& p);
  // Waits until `ends` captures have ended; false when they did not.
  bool WaitEnds(int ends);
  std::vector<Progress> Steps();
  int Count(Step step);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Progress> steps_;
};

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Messages();  // without the time prefix

 private:
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

// The media service's upload endpoint on 127.0.0.1, on a raw-socket server
// (a library server's own threads would be invisible to ThreadSanitizer).
class FakeMedia {
 public:
  struct Upload {
    std::string file;
    std::optional<std::string> game;  // absent when the form had no game_name
    std::string capturedAt;
    std::size_t size = 0;
    std::chrono::steady_clock::time_point at;  // when the request arrived
  };

  FakeMedia();
  ~FakeMedia();

  std::string URL() const { return server_->URL(); }

  // The first `n` uploads get 500 with {"message": "disk full #<i>"}.
  void FailFirst(int n);
  // While closed, requests wait before they are answered.
  void Close();
  void Open();
  // Waits until `n` requests have arrived (answered or not).
  bool WaitArrived(int n);
  std::vector<Upload> Uploads();

 private:
  std::string Reply(const std::string& request);

  std::mutex mu_;
  std::condition_variable cv_;
  int failFirst_ = 0;
  bool closed_ = false;
  std::vector<Upload> uploads_;
  std::unique_ptr<testutil::LoopbackServer> server_;  // last: its threads use the above
};

// A window, a screen and a clock that a test controls.
struct Desk {
  window::Active active{"Chess Quest", "chess", 300, 200};
  std::optional<common::Error> screenError;
  common::ZonedTime now{1748779387, 7200};  // 2025-06-01T14:03:07+02:00
  std::vector<std::pair<std::int64_t, std::int64_t>> screened;
  std::mutex mu;
};

// The threads of this process, as the kernel counts them.
int ThreadCount();

struct Rig {
  std::shared_ptr<FakeHotkeys> hotkeys = std::make_shared<FakeHotkeys>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<Desk> desk = std::make_shared<Desk>();
  FakeMedia media;
  const int threads = ThreadCount();

  // Capture threads are detached; one that is still winding down (its
  // thread-local state, the TLS library's among it) when the test process
  // exits would show as a leak, so the rig outlasts them.
  ~Rig();

  // Services over the fakes, with waits of 0, 10 and 20 ms unless given.
  Services Make(std::vector<std::chrono::milliseconds> attempts = {0ms, 10ms, 20ms});
};

}  // namespace framehold::engine::testing
