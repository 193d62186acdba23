#include <gdk/gdkx.h>

#include "internal/shell/present.h"

namespace framehold::shell {
namespace {

guint32 ServerTime(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

// Window managers may map a window that no user action showed without giving
// it the focus; once mapped, an activation request with a current time gets
// it.
gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnMapped), nullptr);
  if (GdkWindow* window = gtk_widget_get_window(widget)) {
    gdk_window_focus(window, ServerTime(widget));
  }
  return FALSE;
}

}  // namespace

void PresentWithFocus(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  gtk_widget_realize(widget);
  if (!gtk_widget_get_mapped(widget)) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnMapped), nullptr);
    g_signal_connect(widget, "map-event", G_CALLBACK(OnMapped), nullptr);
  }
  gtk_window_present_with_time(window, ServerTime(widget));
}

}  // namespace framehold::shell
