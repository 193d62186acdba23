// The capture engine: one API key and one key combination. It registers the
// combination with the global hotkey service, and every press runs one
// capture from start to finish: frontmost window and game name, the display
// under the window's centre as PNG, the counters, and the upload with its
// retries. The tray service copies the counters out with Stats.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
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

// A capture that has not ended yet, as Ledger::Underway reports it.
struct Underway {
  std::string game;        // empty until the image was taken, or for a window without one
  std::string at;          // RFC 3339; empty until the image was taken
  int attemptsMade = 0;    // upload attempts begun so far
  int attempts = 0;        // how many there may be
  bool uploading = false;  // an attempt is under way now (else: capturing or waiting)
  // From the moment the image was taken: what an owner that ends the process
  // needs to keep the capture rather than lose it.
  std::shared_ptr<const capture::Shot> shot;
  common::ZonedTime taken;
  std::string file;
  std::string lastError;  // of the last attempt that failed, or empty
};

// A capture that will not be uploaded by its engine: every attempt failed,
// or the stop signal ended it between attempts.
struct Unsent {
  std::shared_ptr<const capture::Shot> shot;
  std::string game;
  common::ZonedTime taken;
  std::string file;
  int attemptsMade = 0;
  std::string error;         // the last attempt's
  bool abandoned = false;    // the stop signal ended it
  bool maybeStored = false;  // an attempt may have reached the service (its reply lost)
};

class Ledger;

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
  // Optional: where the counters and the captures under way are kept. Engines
  // that replace one another share one, so that captures of a replaced engine
  // go on counting where the page looks. Start makes one when none is given.
  std::shared_ptr<Ledger> ledger;
  // Optional: told of every capture that will not be uploaded, on its thread,
  // before the failure is logged or reported. What it returns (what became
  // of the capture, or a hint) is added to the failure's text.
  std::function<std::string(const Unsent&)> unsent;
};

Services System();

struct Core;  // what the engine shares with its capture threads

// The counters, the captures under way and the signal that abandons them,
// shared by an engine, its capture threads and the engines that follow it.
class Ledger {
 public:
  engine::Stats Stats() const;
  std::vector<Underway> InFlight() const;
  // Gives the stop signal: every wait between attempts, now or later, ends
  // at once and its capture is abandoned (one log line each). An attempt
  // under way runs to its end.
  void Abandon();
  // Waits until no capture runs, or until the deadline; true when none runs.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline) const;

 private:
  friend struct Core;
  mutable std::mutex mu;  // guards stats and underway
  mutable std::condition_variable idle;
  engine::Stats stats;
  std::map<std::uint64_t, Underway> underway;
  std::uint64_t next = 0;
  std::stop_source stop;
};

class Engine {
 public:
  // hkErr: why the combination is not being listened to, or none.
  // ownLedger: the ledger is this engine's alone.
  Engine(std::shared_ptr<Core> core, std::shared_ptr<hotkey::Handle> hk,
         std::optional<common::Error> hkErr, bool ownLedger);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Stops listening; with a ledger of its own (none was given to Start),
  // stops as Stop does.
  ~Engine();

  // Unregisters the combination and waits for the listening thread.
  // Captures still running go on with all their attempts and the key they
  // started with, counting in the ledger; this is how an engine is replaced.
  // Later calls return at once (concurrent ones once the first is done).
  void StopListening();
  // StopListening, then the ledger's Abandon: captures waiting between
  // attempts end at once, each with a log line. Not waited for.
  void Stop();

  // Runs one whole capture on the calling thread and returns when it is over.
  void Capture();

  engine::Stats Stats() const;
  const std::shared_ptr<Ledger>& SharedLedger() const;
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
  std::thread wg;     // the listening thread; joined by StopListening
  std::once_flag stopped;
  bool ownLedger;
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
