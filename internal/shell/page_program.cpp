#include "internal/shell/page_program.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "internal/common/log.h"
#include "internal/common/version.h"
#include "internal/glib/gobject_ptr.h"
#include "internal/shell/line_channel.h"
#include "internal/shell/own_environment.h"
#include "internal/shell/page_colors.h"
#include "internal/shell/page_protocol.h"
#include "internal/shell/page_view.h"

// Last: Xlib's macros (Status, among them) would clash with the names above.
#include <gtk/gtkx.h>

namespace framehold::shell {
namespace {

// The page in its plug, and the calls it is waiting on.
class PageProcess {
 public:
  explicit PageProcess(const PageProgramArgs& args)
      : channel_(
            args.fd, [this](std::string_view line) { OnLine(line); }, [] { gtk_main_quit(); }) {
    // A reference of our own: GTK destroys the plug itself when the
    // program's window goes, and this object must not touch a finalized one.
    plug_ = GTK_WIDGET(g_object_ref_sink(gtk_plug_new(static_cast<Window>(args.embed))));
    // The program's window is gone (or never took the plug): nothing to show.
    g_signal_connect(plug_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    PageSetup setup;
    setup.assetRoot = args.assetRoot;
    setup.url = args.url;
    setup.developerExtras = args.developerExtras;
    setup.send = [this](std::string message, ReplyFn reply) {
      const std::uint64_t id = ++lastId_;
      if (!channel_.Send(Encode(PageCall{id, std::move(message)}))) return;
      waiting_.emplace(id, std::move(reply));
    };
    gtk_style_context_add_provider(gtk_widget_get_style_context(plug_),
                                   GTK_STYLE_PROVIDER(css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    SetColors(args.dark);
    page_ = std::make_unique<PageView>(GTK_CONTAINER(plug_), setup, PageBackground(args.dark));
    gtk_widget_show(plug_);
    page_->Focus();
  }

  ~PageProcess() {
    g_signal_handlers_disconnect_by_func(plug_, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
    page_.reset();
    gtk_widget_destroy(plug_);  // nothing when GTK has done so already
    g_object_unref(plug_);
  }
  PageProcess(const PageProcess&) = delete;
  PageProcess& operator=(const PageProcess&) = delete;

 private:
  // The plug in the page's colour from its first frame, before the page draws.
  void SetColors(bool dark) {
    const GdkRGBA background = PageBackground(dark);
    gtk_css_provider_load_from_data(css_.get(), WindowBackgroundCss(background).c_str(), -1,
                                    nullptr);
    PaintWindowBackground(plug_, background);
  }

  void OnLine(std::string_view line) {
    const std::optional<PageMessage> message = Decode(line);
    if (!message) {
      common::Log("page: a message from the program that is not understood; ignored");
      return;
    }
    if (const auto* reply = std::get_if<PageReply>(&*message)) {
      auto it = waiting_.find(reply->id);
      if (it == waiting_.end()) return;
      ReplyFn fn = std::move(it->second);
      waiting_.erase(it);
      fn(reply->reply);
    } else if (const auto* scheme = std::get_if<PageScheme>(&*message)) {
      SetColors(scheme->dark);
      page_->SetBackground(PageBackground(scheme->dark));
    }
  }

  LineChannel channel_;
  GtkWidget* plug_ = nullptr;
  glib::GObjectPtr<GtkCssProvider> css_{gtk_css_provider_new()};
  std::unique_ptr<PageView> page_;
  std::uint64_t lastId_ = 0;
  std::map<std::uint64_t, ReplyFn> waiting_;
};

}  // namespace

int RunPageProgram(int argc, char** argv) {
  std::vector<std::string> list(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (list.size() == 1 && list[0] == "--version") {
    const std::string_view version = common::Version();
    std::printf("framehold-view %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }
  auto args = ParsePageProgramArgs(list);
  if (!args) {
    common::Log(args.error().Text());
    return 2;
  }
  PreparePageEnvironment();
  (void)UseX11Only();  // the web engine's processes keep X11 too
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    common::Log("page: cannot open the X11 display: " + X11Failure());
    return 1;
  }
  {
    PageProcess page(*args);
    gtk_main();
  }
  return 0;
}

}  // namespace framehold::shell
