// Shows a window and asks the window manager for the focus. A show that no
// input event started (a D-Bus activation, a second launch) carries no event
// time; window managers that prevent focus stealing then map the window
// without focus, and it could never lose it to hide. The window system's
// current time stands in for the event's.
#pragma once

#include <gtk/gtk.h>

namespace framehold::shell {

void PresentWithFocus(GtkWindow* window);

}  // namespace framehold::shell
