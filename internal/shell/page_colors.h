// The page's background colours, which the window and the web view paint
// before the page has drawn anything, so that showing the window never
// flashes white.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace framehold::shell {

// The page's background: #f7f3ec in the light scheme, #1a1613 in the dark.
GdkRGBA PageBackground(bool dark);

// Whether the desktop asks for the dark scheme, as WebKitGTK reads it for the
// page's prefers-color-scheme: the application's prefer-dark setting, or a
// GTK theme whose name marks it dark.
bool PrefersDark(GtkSettings* settings);

// The style sheet that paints a GTK window (the pop-up, the page's plug) in
// the colour instead of the theme's.
std::string WindowBackgroundCss(const GdkRGBA& color);

// Realizes the widget and gives its X window the colour as background, which
// the X server paints wherever the window shows before anything is drawn in
// it: the window's socket before the page process's plug is in it, the plug
// before the page has drawn.
void PaintWindowBackground(GtkWidget* widget, const GdkRGBA& color);

}  // namespace framehold::shell
