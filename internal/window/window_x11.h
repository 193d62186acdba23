// The two ways the X11 backend finds the frontmost window. Both return the
// window list as window_list.h describes it, stopping at the first normal
// window.
#pragma once

#include <xcb/xcb.h>

#include <vector>

#include "internal/window/window_list.h"

namespace framehold::window {

// Under Xorg: the window manager's stacking order, top down.
std::vector<Entry> stackedWindows(xcb_connection_t* c, const xcb_screen_t* screen);

// Under Xwayland: the X11 window with the keyboard focus; when no X11 window
// has it (a native Wayland window is in front), an entry that says so.
std::vector<Entry> focusedWindow(xcb_connection_t* c, const xcb_screen_t* screen);

}  // namespace framehold::window
