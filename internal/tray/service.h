// The tray service: the one object the pop-up page talks to. It owns the
// configuration (API key and shortcut) and the running capture engine,
// replaces the engine whenever either changes, reports the counters that the
// page polls, and forwards the page's requests to the engine and the shell.
//
// It knows no GTK: the shell reaches it through Window and Shell below, and
// the engine start, the configuration store and the shell are handed in
// (Deps) so that tests can stand in their own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "internal/api/client.h"
#include "internal/common/error.h"
#include "internal/config/config.h"
#include "internal/config/watch.h"
#include "internal/engine/engine.h"
#include "internal/hotkey/desktop_shortcut.h"
#include "internal/outbox/outbox.h"

namespace framehold::tray {

// The pop-up window, as far as the service needs it.
class Window {
 public:
  virtual ~Window() = default;
  // Hides the window and returns once it is hidden; callable from any thread.
  virtual void Hide() = 0;
};

// What the service asks of the desktop shell; callable from any thread.
class Shell {
 public:
  virtual ~Shell() = default;
  // Ends the main loop; no effect before it runs.
  virtual void Quit() = 0;
  // Opens the URL in the default browser without waiting for it.
  virtual common::Status OpenURL(const std::string& url) = 0;
};

// What the page receives from GetState. Every field is always sent, empty
// texts and zeros included.
struct State {
  bool Configured = false;      // "configured": an API key is set
  std::string ServerURL{};      // "server_url": without trailing slashes
  std::string Shortcut{};       // "shortcut": the configured text, or "f11"
  std::string ShortcutError{};  // "shortcut_error": why no engine listens, or empty
  std::string ShortcutHint{};   // "shortcut_hint": which trigger is active where, or empty
  // "desktop_shortcut": the command trigger in the desktop's keyboard
  // settings: "offered" (the desktop binds nothing for Wayland windows, and
  // Framehold can add it there), "added", or empty.
  std::string DesktopShortcut{};
  std::int64_t Captured = 0;    // "captured"
  std::int64_t Uploaded = 0;    // "uploaded"
  std::int64_t Pending = 0;     // "pending"
  std::string LastGame{};       // "last_game"
  std::string LastAt{};         // "last_at"
  std::string LastError{};      // "last_error"
  bool KeepUnsent = false;      // "keep_unsent": the setting
  std::int64_t Unsent = 0;      // "unsent": captures that wait in the outbox
  std::string UnsentOldest{};   // "unsent_oldest": RFC 3339 capture time of the oldest, or empty
  std::string UnsentProblem{};  // "unsent_problem": why they wait beyond an outage, or empty

  bool operator==(const State&) const = default;
};

// Everything the service reaches outside itself.
struct Deps {
  // The configuration file alone; its APIKey is an "api_key" member left from
  // before the key moved to the credential store, or empty.
  std::function<common::Result<config::Config>()> loadFile;
  // The credential store's key; none when it holds no item.
  std::function<common::Result<std::optional<std::string>>()> loadKey;
  // Changes one setting in the file, keeping what others stored meanwhile
  // (config::Update); returns the file's settings afterwards.
  std::function<common::Result<config::Config>(const config::Change&)> update;
  // Puts the key into the credential store.
  std::function<common::Status(std::string_view)> storeKey;
  // Optional: tells the service when the file or the credential store changed
  // under it (config::WatchSettings), until the returned watch goes.
  std::function<std::unique_ptr<config::Watch>(std::function<void()> fileChanged,
                                               std::function<void()> keyChanged)>
      watch;
  // Starts an engine with the configuration's API key and shortcut (its
  // default when empty); the rest of the configuration (feedback, Steam
  // names) shapes what the engine's captures do. Engines that follow one
  // another share the service's ledger. The observer hears every capture's
  // progress.
  std::function<common::Result<std::shared_ptr<engine::Engine>>(
      std::string_view serverURL, const config::Config& cfg, std::shared_ptr<engine::Ledger> ledger,
      std::function<void(const engine::Progress&)> observer)>
      start;
  // May be null until the shell exists: Quit then does nothing and OpenPage
  // fails.
  std::shared_ptr<Shell> shell;
  // The desktop's own keyboard settings, where they can hold the command
  // trigger (GNOME); null elsewhere.
  std::shared_ptr<hotkey::DesktopShortcut> desktopShortcut;
  // A configuration that cannot be loaded is tried again after this wait,
  // doubled after every failure up to loadRetryMax; a poll (GetState) tries
  // again at once once loadRetry has passed since the last attempt.
  std::chrono::milliseconds loadRetry = std::chrono::seconds(2);
  std::chrono::milliseconds loadRetryMax = std::chrono::minutes(1);
  // Captures the service could not take, kept when the configuration asks;
  // may be null (no folder for it). `start` hands it every engine's client.
  std::shared_ptr<outbox::Outbox> outbox;
};

// The configuration file and credential store of this user, and engines on
// this desktop's hotkey service, screens and windows, with the capture sound
// and notifications the configuration asks for; no shell.
Deps System();

class Service;

// Makes the service; trailing slashes of serverURL are removed. Nothing is
// read until Begin.
std::shared_ptr<Service> New(std::string_view serverURL, Deps deps = System());

// Settings change on the service's own thread, one at a time, in the order
// asked: the page's saves, and what another program stored meanwhile
// (framehold-cli, read again when the file or the credential store says it
// changed). That thread alone talks to the file, the credential store and the
// engines' start and stop; the lock that guards the fields is held only to
// copy them, so that polls and Quit never wait on another process.
class Service : public std::enable_shared_from_this<Service> {
 public:
  Service(std::string serverURL, Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  // Stops the settings thread and the engine; captures waiting between
  // attempts are abandoned.
  ~Service();

  // Loads the configuration on the settings thread and, when an API key is
  // set, starts an engine; then watches for changes made elsewhere. A
  // configuration that cannot be loaded is logged (once per new reason),
  // shown in "shortcut_error" and tried again until it loads; until then the
  // settings cannot be changed, so that no save replaces what was never read.
  void Begin();
  // Waits until the configuration has loaded; for tests.
  bool WaitLoaded(std::chrono::milliseconds patience);

  // After the main loop has ended, on the main thread: stops listening and
  // the settings thread, abandons captures waiting between attempts, and
  // gives upload attempts under way until `grace` to end. Every capture
  // abandoned is logged. True when nothing of the service runs any more (a
  // settings thread inside a call to a credential store that hangs is left
  // behind).
  bool Shutdown(std::chrono::milliseconds grace);

  // Start-up only, before the main loop runs.
  void SetWindow(std::shared_ptr<Window> w);
  // While true, losing focus does not hide the window. Nothing sets it.
  bool DialogOpen() const;

  // The operations of the page; each may run on any thread, several at once,
  // but never on the main thread (they may wait for it). GetState waits for
  // nothing but the copy of a few fields.
  State GetState();
  common::Result<api::UsageInfo> GetUsage();
  // The key in memory (and the engine) changes only once the credential
  // store has taken it; a refusal is returned and logged.
  common::Status SaveAPIKey(std::string_view key);
  common::Status SetShortcut(std::string_view combination);
  common::Status SetKeepUnsent(bool on);
  common::Status CaptureNow();
  // One capture exactly as a press of the shortcut takes it (no window to
  // hide, no pause), on the calling thread: the command trigger
  // (`framehold --capture`) for desktops where no shortcut reaches
  // Framehold. "not configured" without an engine.
  common::Status PressShortcut();
  common::Status OpenPage(std::string_view path);
  void Quit();
  // The command trigger on the configured shortcut in the desktop's keyboard
  // settings, added or removed on the user's request; SetShortcut keeps an
  // added one on the new combination.
  common::Status AddDesktopShortcut();
  common::Status RemoveDesktopShortcut();

 private:
  friend std::shared_ptr<Service> New(std::string_view serverURL, Deps deps);

  using Job = std::function<common::Status()>;
  struct Request {
    Job job;
    std::promise<common::Status> done;
  };

  // Runs job on the settings thread and waits for its outcome.
  common::Status onSettingsThread(Job job);
  void settingsLoop();
  bool loadOnce(std::string& logged);
  common::Status saveKey(const std::string& key);
  common::Status applyShortcut(const std::string& text);
  void reloadFile();
  void reloadKey();
  // Stops the running engine and starts one for c (none without a key).
  // Settings thread only; mu must not be held.
  void replaceEngine(const config::Config& c);
  std::function<void(const engine::Progress&)> observer();
  // GetState's part under mu; needsCommand: the desktop binds nothing for
  // Wayland windows.
  State stateLocked(bool& needsCommand);

  const std::string serverURL;
  std::shared_ptr<Window> window;
  std::atomic<bool> dialogOpen{false};
  const Deps deps;
  const std::shared_ptr<engine::Ledger> ledger = std::make_shared<engine::Ledger>();

  std::mutex mu;                    // guards the fields below
  std::condition_variable changed;  // loaded, stopping, nudged or work queued
  config::Config cfg;               // written on the settings thread only
  bool loaded = false;
  bool stopping = false;
  bool nudged = false;
  bool threadDone = false;
  bool fileChanged = false;  // read the file again
  bool keyChanged = false;   // read the credential store again
  std::deque<std::shared_ptr<Request>> requests;
  std::string loadErr;    // why the configuration is not loaded yet
  std::string reloadErr;  // the last re-reading's failure, logged once
  std::shared_ptr<engine::Engine> eng;
  std::string engErr;
  std::thread settings;
  std::unique_ptr<config::Watch> watch;
};

}  // namespace framehold::tray
