// The page's background colours, which the window and the web view paint
// before the page has drawn anything, so that showing the window never
// flashes white.
#pragma once

#include <gtk/gtk.h>

namespace framehold::shell {

// The page's background: #f7f3ec in the light scheme, #1a1613 in the dark.
GdkRGBA PageBackground(bool dark);

// Whether the desktop asks for the dark scheme, as WebKitGTK reads it for the
// page's prefers-color-scheme: the application's prefer-dark setting, or a
// GTK theme whose name marks it dark.
bool PrefersDark(GtkSettings* settings);

}  // namespace framehold::shell
