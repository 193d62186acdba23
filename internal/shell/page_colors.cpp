#include "internal/shell/page_colors.h"

#include <string_view>

#include "internal/shell/gobject_ptr.h"

namespace framehold::shell {

GdkRGBA PageBackground(bool dark) {
  if (dark) return GdkRGBA{0x1a / 255.0, 0x16 / 255.0, 0x13 / 255.0, 1.0};
  return GdkRGBA{0xf7 / 255.0, 0xf3 / 255.0, 0xec / 255.0, 1.0};
}

bool PrefersDark(GtkSettings* settings) {
  if (settings == nullptr) return false;
  gboolean preferDark = FALSE;
  gchar* rawTheme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
               &rawTheme, nullptr);
  GCharPtr theme(rawTheme);
  if (preferDark) return true;
  if (!theme) return false;
  const std::string_view name(theme.get());
  return name.ends_with("-dark") || name.ends_with(":dark");
}

}  // namespace framehold::shell
