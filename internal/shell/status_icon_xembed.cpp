// The tray icon for XEmbed trays (the _NET_SYSTEM_TRAY_S0 protocol), where no
// StatusNotifierWatcher runs: a GtkStatusIcon. GTK 3 deprecates it but still
// ships it, and it is the one XEmbed client GTK has. It docks into a tray
// that appears later and waits, invisible, while there is none.
#include <gtk/gtk.h>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/glyph.h"
#include "internal/shell/status_icon_backends.h"

namespace framehold::shell::icon {

namespace {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// The click point the window placement works from: the middle of the icon's
// edge that faces the screen's interior (its bottom edge in a top panel, its
// top edge in a bottom one), or (0, 0), the pointer, if the tray does not say
// where the icon is.
Point clickPoint(GtkStatusIcon* icon) {
  GdkScreen* screen = nullptr;
  GdkRectangle area{};
  GtkOrientation orientation{};
  if (!gtk_status_icon_get_geometry(icon, &screen, &area, &orientation) || screen == nullptr) {
    return Point{};
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(
      gdk_screen_get_display(screen), area.x + area.width / 2, area.y + area.height / 2);
  GdkRectangle geometry{};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &geometry);
  const bool upperHalf = 2 * (area.y + area.height / 2 - geometry.y) < geometry.height;
  return Point{area.x + area.width / 2, upperHalf ? area.y + area.height : area.y};
}

class XembedIcon final : public StatusIcon {
 public:
  XembedIcon(const std::string& tooltip, const StatusIconCallbacks& callbacks)
      : callbacks_(callbacks), menu_(NewPopupMenu(callbacks)) {
    glib::GObjectPtr<GdkPixbuf> pixbuf = GlyphPixbuf();
    icon_.reset(pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf.get())
                       : gtk_status_icon_new_from_icon_name(kSymbolicIconName));
    gtk_status_icon_set_title(icon_.get(), "Framehold");
    gtk_status_icon_set_name(icon_.get(), "Framehold");
    gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
    g_signal_connect(icon_.get(), "activate", G_CALLBACK(&onActivate), this);
    g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(&onPopupMenu), this);
    gtk_status_icon_set_visible(icon_.get(), TRUE);
  }

  ~XembedIcon() override {
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);
  }

 private:
  static void onActivate(GtkStatusIcon* icon, gpointer data) {
    auto* self = static_cast<XembedIcon*>(data);
    if (self->callbacks_.activate) self->callbacks_.activate(clickPoint(icon));
  }

  static void onPopupMenu(GtkStatusIcon*, guint, guint, gpointer data) {
    static_cast<XembedIcon*>(data)->menu_->ShowAtPointer();
  }

  const StatusIconCallbacks& callbacks_;
  std::unique_ptr<PopupMenu> menu_;
  glib::GObjectPtr<GtkStatusIcon> icon_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::unique_ptr<StatusIcon> NewXembedIcon(const std::string& tooltip,
                                          const StatusIconCallbacks& callbacks) {
  return std::make_unique<XembedIcon>(tooltip, callbacks);
}

}  // namespace framehold::shell::icon
