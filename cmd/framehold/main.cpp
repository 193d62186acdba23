// framehold: the tray client. It creates the tray service, builds the desktop
// shell around it (the application with the service on the bridge and the
// page served from inside the program, the tray icon, the hidden pop-up
// window) and runs the main loop until the page or the icon's menu quits.
// Only the session's first instance loads the configuration and listens for
// the shortcut; a second launch asks it to show its window and ends. Its
// other arguments are --help and --version (args.h), and --capture.
//
// `framehold --capture` is the command trigger for desktops where no global
// shortcut reaches Framehold (Wayland windows without the GlobalShortcuts
// portal): it asks the running instance to take one capture, as a press of
// the shortcut would, and never starts one itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/framehold/args.h"
#include "cmd/framehold/server_url.h"
#include "internal/common/log.h"
#include "internal/shell/shell.h"
#include "internal/tray/bridge.h"
#include "internal/tray/service.h"

namespace {

using namespace framehold;

// The service's view of the shell. The service exists before the
// application does, so the link is made afterwards, before the main loop
// runs; nothing writes it later.
class ShellLink final : public tray::Shell, public tray::Window {
 public:
  void Attach(shell::App* app) { app_ = app; }

  void Hide() override {
    if (app_ != nullptr) app_->HideWindow();
  }
  void Quit() override {
    if (app_ != nullptr) app_->Quit();
  }
  common::Status OpenURL(const std::string& url) override {
    if (app_ == nullptr) return common::Fail("open " + url + ": the desktop shell is not running");
    return app_->OpenURL(url);
  }

 private:
  shell::App* app_ = nullptr;
};

// How long Quit lets upload attempts already under way go on (captures
// waiting between attempts are abandoned at once), and then bridge calls
// (a usage query to a silent service) before the process ends regardless.
constexpr auto kUploadGrace = std::chrono::seconds(10);
constexpr auto kCallGrace = std::chrono::seconds(1);

constexpr const char* kAppId = "org.framehold.Framehold";

int CaptureInRunningInstance() {
  common::Status sent = shell::ActivateRemote(kAppId, "capture");
  if (sent) return 0;
  if (sent.error().Has(shell::kCodeNotRunning)) {
    std::fputs("framehold: Framehold is not running in this session: start framehold first\n",
               stderr);
  } else {
    std::fprintf(stderr, "framehold: cannot reach the running Framehold: %s\n",
                 sent.error().Text().c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--capture") return CaptureInRunningInstance();
  if (auto answered = AnswerArgs(std::vector<std::string>(argv + 1, argv + argc))) return *answered;
  auto link = std::make_shared<ShellLink>();

  // 1. The service. It reads nothing yet: the configuration is loaded (off
  //    this thread) and the shortcut registered only once this process is
  //    known to be the session's instance (onPrimary below).
  tray::Deps deps = tray::System();
  deps.shell = link;
  std::shared_ptr<tray::Service> service = tray::New(ServerURL(), std::move(deps));

  // 2.-4. The application: the service on the bridge, the page from the
  //    program's own resources (assetRoot), one instance per session.
  shell::AppOptions options;
  options.name = "Framehold";
  options.description = "Framehold sync client";
  options.binding = tray::Bind(service);
  options.onPrimary = [service] { service->Begin(); };
  // Uploads in flight get the same bounded time as at Quit.
  options.onDisplayLost = [service] { (void)service->Shutdown(kUploadGrace); };
  options.id = kAppId;
  // `framehold --capture`: on a thread of its own, as the hotkey's captures
  // run, since the main thread must not wait for the service.
  options.capture = [service] {
    std::thread([service] {
      if (common::Status st = service->PressShortcut(); !st) {
        common::Log("capture: " + st.error().Text());
      }
    }).detach();
  };

  // 5. The tray icon: its tooltip and the gap below it.
  options.tray.tooltip = "Framehold";
  options.tray.windowOffset = 8;

  // 6. The pop-up window: frameless, 380 by 560, kept above, hidden at
  //    start, off the taskbar, hidden by Escape and, in the shell itself,
  //    by a close request (which it cancels, so the window is never
  //    destroyed).
  options.window.name = "Framehold";
  options.window.title = "";
  options.window.width = 380;
  options.window.height = 560;
  options.window.alwaysOnTop = true;
  options.window.url = "/";
  options.window.resizable = false;
  options.window.frameless = true;
  options.window.hiddenAtStart = true;
  options.window.skipTaskbar = true;
  options.window.hideOnEscape = true;

  // 7. Losing focus hides the window unless a dialog of the page is open.
  //    Asked on the main thread, so it must not wait for the service's lock:
  //    DialogOpen is a plain atomic read.
  options.window.keepOnFocusLoss = [service] { return service->DialogOpen(); };

  std::unique_ptr<shell::App> app = shell::New(std::move(options));

  // 8. The window, for hiding it before a capture on demand, and the shell,
  //    for Quit and OpenPage.
  link->Attach(app.get());
  service->SetWindow(link);

  // 9. Run until Quit, which has already taken the window and the icon off
  //    the screen when the loop returns.
  if (common::Status run = app->Run(); !run) {
    common::Log(run.error().Text());
    return 1;
  }
  // 10. Captures still under way get a bounded time; what is abandoned is
  //     logged. Calls still running then (a silent service) are left behind:
  //     the process ends without waiting for them.
  const bool ended = service->Shutdown(kUploadGrace);
  if (!ended || !app->WaitForCalls(kCallGrace)) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
