// The capture engine: one API key and one key combination. It registers the
// combination with the global hotkey service, and every press runs one
// capture from start to finish: frontmost window and game name, the display
// under the window's centre as PNG, the counters, and the upload with its
// retries. The tray service copies the counters out with Stats.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/api/client.h"
#include "internal/capture/capture.h"
#include "internal/common/error.h"
#include "internal/common/timefmt.h"
#include "internal/hotkey/hotkey.h"
#include "internal/window/window.h"

namespace framehold::engine {

// The counters and the facts of the last capture.
struct Stats {
  std::int64_t Captured = 0;  // "captured": taken and encoded
  std::int64_t Uploaded = 0;  // "uploaded": upload succeeded
  std::int64_t Pending = 0;   // "pending": counted, upload neither done nor finally failed
  std::string LastGame;       // "last_game": of the most recently counted capture
  std::string LastAt;         // "last_at": RFC 3339, empty before the first capture
  std::string LastError;      // "last_error": emptied by every successful upload

  bool operator==(const Stats&) const = default;
};

// The waits before each upload attempt; its length is the number of attempts.
inline constexpr std::array<std::chrono::milliseconds, 3> Attempts = {
    std::chrono::milliseconds(0), std::chrono::seconds(2), std::chrono::seconds(8)};

// How many uploads run at once at most; the captures beyond wait their turn,
// in the order they were counted.
inline constexpr unsigned UploadsAtOnce = 4;

// What a capture reports to an observer on its way, for front ends that show
// outcomes as they happen (the headless mode) and for measuring latency.
enum class Step {
  Began,     // reported by whoever starts the capture, before it starts
  Counted,   // image taken, encoded and counted; game and file are known
  Uploaded,  // the upload succeeded (end)
  Failed,    // the capture or the last upload attempt failed (end)
  Stopped,   // the stop signal ended a wait between attempts (end)
};

struct Progress {
  Step step = Step::Began;
  std::chrono::steady_clock::time_point at;  // when the step was reached
  std::string game;                          // from Counted on
  std::string file;                          // from Counted on
  std::string error;                         // Failed: the text that was logged
  // From Counted on: the capture itself, shared, for observers that show it
  // (a notification's thumbnail). Holding it keeps its memory.
  std::shared_ptr<const capture::Shot> shot;
};

// The platform services an engine uses. Tests and other backends stand in
// their own; System() gives the build's real ones.
struct Services {
  std::function<window::Active()> frontmost;
  // The game a window's capture is filed under; Active::Game when empty.
  std::function<std::string(const window::Active&)> game;
  std::function<common::Result<capture::Shot>(std::int64_t x, std::int64_t y)> screen;
  std::shared_ptr<hotkey::Service> hotkeys;
  std::function<common::ZonedTime()> now;  // local time, for LastAt and the file name
  std::vector<std::chrono::milliseconds> attempts;
  unsigned uploadsAtOnce = UploadsAtOnce;  // 0 counts as 1
  // Optional. Called from capture threads, several at once, never under the
  // engine's lock. Every capture reports Began and then exactly one end.
  std::function<void(const Progress&)> observer;
};

Services System();

struct Core;  // what the engine shares with its capture threads

class Engine {
 public:
  // hkErr: why the combination is not being listened to, or none.
  Engine(std::shared_ptr<Core> core, std::shared_ptr<hotkey::Handle> hk,
         std::optional<common::Error> hkErr);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Stops the engine if that has not happened yet.
  ~Engine();

  // Gives the stop signal, unregisters the combination and waits for the
  // listening thread. Captures still running are not waited for; what they
  // count afterwards belongs to this stopped engine. Later calls return at
  // once (concurrent ones once the first is done).
  void Stop();

  // Runs one whole capture on the calling thread and returns when it is over.
  void Capture();

  engine::Stats Stats() const;
  const api::Client& Client() const;
  // Empty, or why the combination is not being listened to.
  const std::string& ShortcutError() const { return hkErr; }
  // The same as an error value whose cause is the hotkey service's refusal,
  // so that its code (hotkey::kCodeTaken, ...) stays reachable; none while
  // the combination is registered.
  const std::optional<common::Error>& ShortcutFailure() const { return hkFailure; }
  // What the desktop made of the registered combination (another key, only
  // some windows, nothing at all); may change while the engine runs. Empty
  // when the registration was refused: ShortcutError says why.
  hotkey::Report ShortcutReport() const { return hk ? hk->Describe() : hotkey::Report{}; }

 private:
  std::shared_ptr<Core> core;
  std::shared_ptr<hotkey::Handle> hk;  // set only when registration succeeded
  std::optional<common::Error> hkFailure;
  std::string hkErr;  // hkFailure's text, or empty
  std::thread wg;     // the listening thread; joined by Stop
  std::once_flag stopped;
};

// Parses the combination (its error is returned unchanged, and nothing else
// happens), makes the media service client, and registers the combination.
// A refused registration still gives an engine: the reason is then in
// ShortcutError and in one log line. Start also has the allocator map large
// blocks (common::MapLargeBlocks), so that what a burst of uploads frees
// goes back to the system.
common::Result<std::shared_ptr<Engine>> Start(std::string_view serverURL, std::string_view apiKey,
                                              std::string_view combination);
common::Result<std::shared_ptr<Engine>> Start(std::string_view serverURL, std::string_view apiKey,
                                              std::string_view combination, Services services);

}  // namespace framehold::engine
