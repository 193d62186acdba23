// What kind of X server a connection talks to, and which X11 window has the
// keyboard.
//
// Under Xwayland the root window has no contents (GetImage on it fails,
// MIT-SHM reads zeros) and X11 knows only its own clients: while a native
// Wayland window has the focus, no X11 window has it.
#pragma once

#include <xcb/xcb.h>

namespace framehold::x11 {

// Whether the server is Xwayland: it announces the XWAYLAND extension
// (Xwayland 23.1 on) or names its RandR outputs XWAYLAND0, XWAYLAND1, ...
// (every version). Environment variables such as WAYLAND_DISPLAY are not
// asked: a program started under Xorg from a Wayland terminal inherits them,
// and one started with a plain environment lacks them.
bool IsXwayland(xcb_connection_t* c, const xcb_screen_t* screen);

// IsXwayland for the display the session gives (DISPLAY), on a connection
// of its own: the one test of a Wayland session that capture and hotkeys
// share. False when no X server answers.
bool XwaylandSession();

// The viewable top-level X11 window that has the keyboard focus: the window
// manager's _NET_ACTIVE_WINDOW where it publishes one (0 there means none),
// else the server's input focus followed up to the root's child. XCB_NONE
// when no X11 window has the focus, which under Xwayland means a native
// Wayland window (or none at all) is in front.
xcb_window_t FocusedWindow(xcb_connection_t* c, xcb_window_t root);

}  // namespace framehold::x11
