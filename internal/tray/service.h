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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "internal/api/client.h"
#include "internal/common/error.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/hotkey/desktop_shortcut.h"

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
  std::int64_t Captured = 0;  // "captured"
  std::int64_t Uploaded = 0;  // "uploaded"
  std::int64_t Pending = 0;   // "pending"
  std::string LastGame{};     // "last_game"
  std::string LastAt{};       // "last_at"
  std::string LastError{};    // "last_error"

  bool operator==(const State&) const = default;
};

// Everything the service reaches outside itself.
struct Deps {
  std::function<common::Result<config::Config>()> load;
  std::function<common::Status(const config::Config&)> save;
  // Starts an engine with the configuration's API key and shortcut (its
  // default when empty); the rest of the configuration (feedback, Steam
  // names) shapes what the engine's captures do. Engines that follow one
  // another share the service's ledger.
  std::function<common::Result<std::shared_ptr<engine::Engine>>(
      std::string_view serverURL, const config::Config& cfg,
      std::shared_ptr<engine::Ledger> ledger)>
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
};

// The configuration file and credential store of this user, and engines on
// this desktop's hotkey service, screens and windows, with the capture sound
// and notifications the configuration asks for; no shell.
Deps System();

class Service;

// Makes the service; trailing slashes of serverURL are removed. Nothing is
// read until Begin.
std::shared_ptr<Service> New(std::string_view serverURL, Deps deps = System());

class Service {
 public:
  Service(std::string serverURL, Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  // Stops loading and the engine; captures waiting between attempts are
  // abandoned.
  ~Service();

  // Loads the configuration on a thread of its own and, when an API key is
  // set, starts an engine. A configuration that cannot be loaded is logged
  // (once per new reason), shown in "shortcut_error" and tried again until
  // it loads; until then the settings cannot be changed, so that no save
  // replaces what was never read.
  void Begin();
  // Waits until the configuration has loaded; for tests.
  bool WaitLoaded(std::chrono::milliseconds patience);

  // After the main loop has ended, on the main thread: stops listening and
  // loading, abandons captures waiting between attempts, and gives upload
  // attempts under way until `grace` to end. Every capture abandoned is
  // logged. True when nothing of the service runs any more.
  bool Shutdown(std::chrono::milliseconds grace);

  // Start-up only, before the main loop runs.
  void SetWindow(std::shared_ptr<Window> w);
  // While true, losing focus does not hide the window. Nothing sets it.
  bool DialogOpen() const;

  // The operations of the page; each may run on any thread, several at once,
  // but never on the main thread (they may wait for it).
  State GetState();
  common::Result<api::UsageInfo> GetUsage();
  common::Status SaveAPIKey(std::string_view key);
  common::Status SetShortcut(std::string_view combination);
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

  common::Status setShortcut(std::string_view combination);
  // GetState's part under mu; needsCommand: the desktop binds nothing for
  // Wayland windows.
  State stateLocked(bool& needsCommand);
  // Replaces the engine after a change of key or shortcut; mu must be held.
  // The old engine stops listening; its captures finish their attempts.
  void startEngine();
  void loadLoop();

  const std::string serverURL;
  std::shared_ptr<Window> window;
  std::atomic<bool> dialogOpen{false};
  const Deps deps;
  const std::shared_ptr<engine::Ledger> ledger = std::make_shared<engine::Ledger>();

  std::mutex mu;                    // guards the fields below
  std::condition_variable changed;  // loaded, stopping or nudged
  config::Config cfg;
  bool loaded = false;
  bool stopping = false;
  bool nudged = false;
  bool loaderDone = false;
  std::string loadErr;  // why the configuration is not loaded yet
  std::shared_ptr<engine::Engine> eng;
  std::string engErr;
  std::thread loader;
};

}  // namespace framehold::tray
