// The application on GTK: one instance per user session through
// GApplication's D-Bus name, no window or menu of its own beyond the pop-up,
// held alive while the window is hidden. GtkApplication is not used: its
// start-up asks xdg-desktop-portal (for inhibiting) and the session manager
// and waits for their answers, and a portal that waits on a Secret Service
// that hangs held the tray icon back by 25 s. Nothing of what it adds
// (session registration, inhibiting, menus, windows tied to the
// application) is used here.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "internal/common/log.h"
#include "internal/glib/gobject_ptr.h"
#include "internal/shell/call_runner.h"
#include "internal/shell/display_lost.h"
#include "internal/shell/main_thread.h"
#include "internal/shell/own_environment.h"
#include "internal/shell/page_host.h"
#include "internal/shell/popup_window.h"
#include "internal/shell/shell.h"
#include "internal/shell/status_icon.h"

namespace framehold::shell {
namespace {

constexpr bool kDeveloperExtras = FRAMEHOLD_DEVELOPER_EXTRAS != 0;
constexpr std::chrono::milliseconds kViewGrace = std::chrono::minutes(5);

// FRAMEHOLD_VIEW_GRACE_SECONDS shortens (or lengthens) how long the hidden
// window keeps its web view, for tests and benchmarks.
std::chrono::milliseconds ViewGrace() {
  const char* env = std::getenv("FRAMEHOLD_VIEW_GRACE_SECONDS");
  if (env == nullptr || *env == '\0') return kViewGrace;
  char* end = nullptr;
  const double seconds = std::strtod(env, &end);
  if (end == env || *end != '\0' || !(seconds >= 0) || seconds > 86400.0) return kViewGrace;
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// What this process sets for itself before GTK starts. GDK probes OpenGL
// when it opens an X display, which loads the GL driver (with llvmpipe, a
// 26 MiB compiler library) into a process that never draws with GL: the
// window only holds the page process's plug, the tray icon is a pixmap.
// A value the user set is kept. Returns the user's values of what was
// changed, which the processes this one starts (the page, a browser) get
// back.
UserEnvironment PrepareOwnEnvironment() {
  UserEnvironment user = UseX11Only();
  if (g_getenv("GDK_GL") == nullptr && g_setenv("GDK_GL", "disable", FALSE)) {
    user.push_back({"GDK_GL", std::nullopt});
  }
  return user;
}

bool DeveloperExtras() {
  const char* env = std::getenv("FRAMEHOLD_WEB_INSPECTOR");
  return kDeveloperExtras || (env != nullptr && std::string(env) == "1");
}

class GtkApp final : public App {
 public:
  explicit GtkApp(AppOptions options)
      : options_(std::move(options)), main_(std::make_shared<MainThread>()) {}

  void HideWindow() override {
    main_->Call([this] {
      if (window_) window_->Hide();
    });
  }

  void ShowWindow() override {
    main_->Call([this] {
      if (window_) window_->Show();
    });
  }

  void Quit() override {
    if (!main_->Running()) return;
    main_->Post([this] { QuitNow(); });
  }

  bool WaitForCalls(std::chrono::milliseconds grace) override {
    return runner_->WaitIdle(std::chrono::steady_clock::now() + grace);
  }

  common::Status OpenURL(const std::string& url) override {
    // Launched from the main thread, where GIO's handler lookup (GVfs's
    // client among it) expects to run; the browser itself is not waited for.
    common::Status status = common::Fail("open " + url + ": the main loop has ended");
    main_->Call([&] {
      // The browser gets the user's environment, not what this process set
      // for itself.
      glib::GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
      for (const UserVariable& v : userEnvironment_) {
        if (v.value) {
          g_app_launch_context_setenv(launch.get(), v.name.c_str(), v.value->c_str());
        } else {
          g_app_launch_context_unsetenv(launch.get(), v.name.c_str());
        }
      }
      glib::GErrorOut err;
      if (g_app_info_launch_default_for_uri(url.c_str(), launch.get(), err.out())) {
        status = {};
      } else {
        status = common::Fail("open " + url + ": " + err.Message());
      }
    });
    return status;
  }

  void RunOnMain(const std::function<void()>& fn) override { main_->Call(fn); }

  common::Status Run() override {
    userEnvironment_ = PrepareOwnEnvironment();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      return common::Fail("shell: cannot open the X11 display: " + X11Failure());
    }

    OnDisplayLost([this] {
      common::Log("shell: the X server went away; ending");
      if (options_.onDisplayLost) options_.onDisplayLost();
    });

    app_.reset(g_application_new(options_.id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_set_application_name(options_.name.c_str());
    g_signal_connect(app_.get(), "startup", G_CALLBACK(OnStartup), this);
    g_signal_connect(app_.get(), "activate", G_CALLBACK(OnActivate), this);

    glib::GErrorOut err;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, err.out())) {
      return common::Fail("shell: register " + options_.id + ": " + err.Message());
    }
    // Another instance runs in this session: run() asks it to activate,
    // which shows its window, and returns at once.
    const bool remote = g_application_get_is_remote(G_APPLICATION(app_.get()));
    if (!remote) WatchSessionBus();
    // From here work handed to the loop waits for it, Quit among it: marked
    // from an idle callback instead, a Quit that came while the loop was
    // still busy with its first work was dropped.
    if (!remote) main_->LoopStarted();
    const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    main_->LoopEnded();
    if (status != 0)
      return common::Fail("shell: the main loop ended with status " + std::to_string(status));
    return {};
  }

 private:
  // Without the session bus the tray icon is gone and a second launch can no
  // longer find this instance; capturing goes on, and the log says why the
  // icon went.
  void WatchSessionBus() {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()));
    if (bus == nullptr) return;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(OnBusClosed), nullptr);
  }

  static void OnBusClosed(GDBusConnection*, gboolean, GError*, gpointer) {
    common::Log(
        "shell: the session bus went away; the tray icon is gone, the shortcut still captures");
  }

  // Whatever the program still does after the loop (captures finishing,
  // calls abandoned) happens with nothing of it left on screen.
  void QuitNow() {
    if (window_) window_->Hide();
    icon_.reset();
    if (app_) g_application_quit(G_APPLICATION(app_.get()));
  }

  static void OnStartup(GApplication* app, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    if (self->options_.onPrimary) self->options_.onPrimary();
    // The pop-up stays hidden most of the time; the application lives on
    // without a visible window until Quit.
    g_application_hold(app);

    PopupSetup setup;
    setup.window = self->options_.window;
    setup.gap = self->options_.tray.windowOffset;
    setup.viewGrace = ViewGrace();
    setup.page.program = ResolvePageProgram(self->options_.pageProgram);
    setup.page.assetRoot = self->options_.assetRoot;
    setup.page.url = self->options_.window.url;
    setup.page.developerExtras = DeveloperExtras();
    setup.page.binding = &self->options_.binding;
    setup.page.runner = self->runner_.get();
    setup.page.main = self->main_;
    setup.page.userEnvironment = self->userEnvironment_;
    self->window_ = std::make_unique<PopupWindow>(std::move(setup));

    if (self->options_.capture) {
      glib::GObjectPtr<GSimpleAction> capture(g_simple_action_new("capture", nullptr));
      g_signal_connect(capture.get(), "activate", G_CALLBACK(OnCapture), self);
      g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(capture.get()));
    }

    StatusIconCallbacks callbacks;
    callbacks.activate = [self](Point click) { self->window_->Toggle(click); };
    callbacks.open = [self] { self->window_->Show(); };
    // Through the queue: the icon goes as the program quits, which must not
    // happen inside the icon's own handler.
    callbacks.quit = [self] { self->Quit(); };
    self->icon_ = NewStatusIcon(self->options_.tray.tooltip, std::move(callbacks));
  }

  static void OnCapture(GSimpleAction*, GVariant*, gpointer data) {
    static_cast<GtkApp*>(data)->options_.capture();
  }

  static void OnActivate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    // The first activation is this instance's own start: the window stays
    // hidden. Later ones come from a second launch in the session.
    if (!self->activatedOnce_) {
      self->activatedOnce_ = true;
      return;
    }
    if (self->window_) self->window_->Show();
  }

  // Torn down in the reverse order: the calls first (Run has ended the main
  // thread's queue, so none waits for it), which use the binding, the icon
  // and the window, then the window and icon, then the application.
  AppOptions options_;
  UserEnvironment userEnvironment_;  // changed by the shell, given back to what it starts
  std::shared_ptr<MainThread> main_;
  glib::GObjectPtr<GApplication> app_;
  std::unique_ptr<PopupWindow> window_;
  std::unique_ptr<StatusIcon> icon_;
  bool activatedOnce_ = false;
  std::unique_ptr<CallRunner> runner_ = std::make_unique<CallRunner>();
};

}  // namespace

std::unique_ptr<App> New(AppOptions options) {
  return std::make_unique<GtkApp>(std::move(options));
}

}  // namespace framehold::shell
