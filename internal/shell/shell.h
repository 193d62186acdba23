// The desktop shell: the application (one instance per user session), the
// tray icon, the frameless pop-up window with the program's own page, and the
// bridge between that page and a bound service. This header carries no GTK
// type, so modules that use the shell compile without GTK.
//
// New only records what to build; nothing touches the display until Run,
// which creates the application, the window (hidden) and the tray icon, and
// runs the main loop until Quit. The page runs in a process of its own while
// the window is shown (and for a while after it was hidden).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/shell/bridge.h"

namespace framehold::shell {

struct WindowOptions {
  std::string name = "Framehold";
  std::string title;  // empty: no title
  int width = 380;
  int height = 560;
  bool alwaysOnTop = true;
  std::string url = "/";  // the page, relative to the asset root
  bool resizable = false;
  bool frameless = true;
  bool hiddenAtStart = true;
  bool skipTaskbar = true;
  bool hideOnEscape = true;
  // Asked on the main thread at every loss of focus: true keeps the window
  // shown. Empty: the window always hides.
  std::function<bool()> keepOnFocusLoss;
};

struct TrayOptions {
  std::string tooltip = "Framehold";
  int windowOffset = 8;  // gap in pixels between the icon's click point and the window
};

struct AppOptions {
  std::string id = "org.framehold.Framehold";  // application id: one instance per session
  std::string name = "Framehold";
  std::string description = "Framehold sync client";
  // The page process's executable (see page_program.h), which holds the
  // page's GResource and is the only program that loads the web engine. A
  // bare name is looked for beside this program, then in its libexec folder.
  std::string pageProgram = "framehold-view";
  // The GResource path, in the page program, that holds index.html;
  // everything below it is served as the web root.
  std::string assetRoot = "/org/framehold/Framehold/assets";
  Binding binding;  // the one bound service
  // Runs on the main thread when this process becomes the session's
  // instance, before the loop runs; never in a second launch, which only
  // asks the running instance to show its window.
  std::function<void()> onPrimary;
  // Runs on the main thread when the X server has gone away, after one log
  // line saying so; the process then ends with status 1. Empty: it ends at
  // once.
  std::function<void()> onDisplayLost;
  WindowOptions window;
  TrayOptions tray;
  // Called on the main thread when another process activates the
  // application's "capture" action (ActivateRemote, `framehold --capture`);
  // it must return at once. Empty: no such action.
  std::function<void()> capture;
};

// Every operation may be called from any thread.
class App {
 public:
  virtual ~App() = default;

  // Hides the pop-up window and returns once it is hidden.
  virtual void HideWindow() = 0;
  // Shows and focuses the pop-up window (where the last placement put it).
  virtual void ShowWindow() = 0;
  // Hides the window and the tray icon at once and ends the main loop; no
  // effect before Run.
  virtual void Quit() = 0;
  // Opens the URL in the default browser without waiting for it; the URL is
  // one argument, never a shell line. An error value when no browser starts.
  virtual common::Status OpenURL(const std::string& url) = 0;
  // Runs fn on the main thread and waits; at once when already there.
  virtual void RunOnMain(const std::function<void()>& fn) = 0;

  // Main thread only. Runs the main loop until Quit. An error value when it
  // cannot start (no display, for example). When another instance already
  // runs in this session, that instance shows its window and Run returns
  // success at once.
  virtual common::Status Run() = 0;
  // After Run: waits until no bridge call runs any more, or until `grace`
  // has passed; true when none runs. Destroying the App waits for them all.
  virtual bool WaitForCalls(std::chrono::milliseconds grace) = 0;
};

std::unique_ptr<App> New(AppOptions options);

// Error code of ActivateRemote when no instance of the application runs in
// this session.
inline constexpr std::string_view kCodeNotRunning = "not-running";

// Activates an action of the application's running instance on the session
// bus (org.freedesktop.Application.ActivateAction) and returns once it has
// been delivered. Never starts an instance: without one it fails with
// kCodeNotRunning.
common::Status ActivateRemote(const std::string& appId, const std::string& action);

}  // namespace framehold::shell
