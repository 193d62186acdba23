// Which way the frontmost window is read, chosen at run time by the server
// the session offers: Xorg's stacking list, or Xwayland's focused window.
#include "internal/window/window_list.h"
#include "internal/window/window_x11.h"
#include "internal/x11/connection.h"
#include "internal/x11/session.h"

namespace framehold::window {

std::vector<Entry> windowList() {
  // Each call opens its own connection, so several captures may read the
  // list at the same time.
  int screen_num = 0;
  x11::Connection conn = x11::Connect(&screen_num);
  xcb_connection_t* c = conn.get();
  if (xcb_connection_has_error(c)) return {};
  const xcb_screen_t* screen = x11::Screen(c, screen_num);
  if (screen == nullptr) return {};
  return x11::IsXwayland(c, screen) ? focusedWindow(c, screen) : stackedWindows(c, screen);
}

}  // namespace framehold::window
