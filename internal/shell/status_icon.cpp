// The tray icon that follows the hosts of the session: a StatusNotifierItem
// while a StatusNotifierWatcher runs, the XEmbed icon while none does (it
// shows only where an XEmbed tray runs), and it switches as watchers come
// and go. Without a session bus only the XEmbed icon is possible.
#include <gio/gio.h>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/status_icon_backends.h"

namespace framehold::shell {

namespace {

class FollowingIcon final : public StatusIcon {
 public:
  FollowingIcon(std::string tooltip, StatusIconCallbacks callbacks)
      : tooltip_(std::move(tooltip)), callbacks_(std::move(callbacks)) {
    GError* raw = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    glib::GErrorPtr error(raw);
    if (!bus_) {
      xembed_ = icon::NewXembedIcon(tooltip_, callbacks_);
      return;
    }
    // Reports the watcher's absence at once, its arrival whenever a watcher
    // starts, and a restart as a vanish followed by an appearance.
    watchId_ = g_bus_watch_name_on_connection(bus_.get(), icon::kWatcherName,
                                              G_BUS_NAME_WATCHER_FLAGS_NONE, &onWatcherAppeared,
                                              &onWatcherVanished, this, nullptr);
  }

  ~FollowingIcon() override {
    if (watchId_ != 0) g_bus_unwatch_name(watchId_);
  }

 private:
  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<FollowingIcon*>(data);
    self->xembed_.reset();
    if (!self->sni_)
      self->sni_ = icon::NewSniItem(self->bus_.get(), self->tooltip_, self->callbacks_);
    self->sni_->Register();
  }

  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<FollowingIcon*>(data);
    if (!self->xembed_) self->xembed_ = icon::NewXembedIcon(self->tooltip_, self->callbacks_);
  }

  std::string tooltip_;
  StatusIconCallbacks callbacks_;
  glib::GObjectPtr<GDBusConnection> bus_;
  guint watchId_ = 0;
  // The item stays on the bus between watchers, so that the next watcher
  // only needs to be told its name.
  std::unique_ptr<icon::SniItem> sni_;
  std::unique_ptr<StatusIcon> xembed_;
};

}  // namespace

std::unique_ptr<StatusIcon> NewStatusIcon(const std::string& tooltip,
                                          StatusIconCallbacks callbacks) {
  return std::make_unique<FollowingIcon>(tooltip, std::move(callbacks));
}

}  // namespace framehold::shell
