/*
 * Picks the page's background for a light or dark desktop and gives it to a window in two forms: a
 * CSS rule for GTK's drawing and a background for the X server's.
 */
#include "internal/shell/page_colors.h"

#include <cstdio>
#include <string_view>

#include "internal/glib/gobject_ptr.h"

namespace framehold::shell {

GdkRGBA PageBackground(bool dark) {
  if (dark) return GdkRGBA{0x1a / 255.0, 0x16 / 255.0, 0x13 / 255.0, 1.0};
  return GdkRGBA{0xf7 / 255.0, 0xf3 / 255.0, 0xec / 255.0, 1.0};
}

bool PrefersDark(GtkSettings* settings) {
  if (settings == nullptr) return false;
  gboolean preferDark = FALSE;
  gchar* rawTheme = nullptr;
  // The theme name comes back as a newly allocated copy, which the GCharPtr below takes over.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
               &rawTheme, nullptr);
  glib::GCharPtr theme(rawTheme);
  if (preferDark) return true;
  if (!theme) return false;
  const std::string_view name(theme.get());
  // Case matters: "Adwaita-dark" and "Adwaita:dark" count, "Adwaita-Dark" does not.
  return name.ends_with("-dark") || name.ends_with(":dark");
}

std::string WindowBackgroundCss(const GdkRGBA& c) {
  char buf[64];
  // The cast truncates, so 0.5 is added to round: 0x1a prints as 26 even if the arithmetic leaves
  // 25.999.
  std::snprintf(buf, sizeof buf, "window { background-color: rgb(%d, %d, %d); }",
                static_cast<int>(c.red * 255.0 + 0.5), static_cast<int>(c.green * 255.0 + 0.5),
                static_cast<int>(c.blue * 255.0 + 0.5));
  return buf;
}

void PaintWindowBackground(GtkWidget* widget, const GdkRGBA& color) {
  // Without this the widget may have no GdkWindow yet to colour.
  gtk_widget_realize(widget);
  // The one way to set what the X server paints on its own; GTK 3 keeps it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(widget), &color);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace framehold::shell
