// framehold: the tray client. It creates the tray service, which loads the
// configuration and may start listening for the shortcut at once, builds the
// desktop shell around it (the application with the service on the bridge and
// the page served from inside the program, the tray icon, the hidden pop-up
// window) and runs the main loop until the page asks to quit. Its other
// arguments are --help and --version (args.h), and --capture.
//
// `framehold --capture` is the command trigger for desktops where no global
// shortcut reaches Framehold (Wayland windows without the GlobalShortcuts
// portal): it asks the running instance to take one capture, as a press of
// the shortcut would, and never starts one itself.
#include <cstdio>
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

  // 1. The service: loads the configuration and, with an API key, starts the
  //    engine, whose hotkey registration runs right here on the main thread.
  tray::Deps deps = tray::System();
  deps.shell = link;
  std::shared_ptr<tray::Service> service = tray::New(ServerURL(), std::move(deps));

  // 2.-4. The application: the service on the bridge, the page from the
  //    program's own resources (assetRoot), one instance per session.
  shell::AppOptions options;
  options.name = "Framehold";
  options.description = "Framehold sync client";
  options.binding = tray::Bind(service);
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
  //    start, off the taskbar, hidden by Escape.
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

  // 8. The window, for hiding it before a capture on demand.
  link->Attach(app.get());
  service->SetWindow(link);

  // 9. A request to close the window only hides it: the shell catches the
  //    close before anything else sees it and cancels it, so the window is
  //    never destroyed and the tray icon shows it again.

  // 10. Run until the page's Quit.
  if (common::Status run = app->Run(); !run) {
    common::Log(run.error().Text());
    return 1;
  }
  return 0;
}
