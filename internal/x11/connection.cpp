/*
 * Opens X server connections one at a time and finds a screen by its number in the connection's
 * setup data.
 */
#include "internal/x11/connection.h"

#include <mutex>

namespace framehold::x11 {
namespace {

std::mutex& ConnectMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

Connection Connect(int* screen) {
  std::lock_guard lock(ConnectMutex());
  return Connection(xcb_connect(nullptr, screen));
}

const xcb_screen_t* Screen(xcb_connection_t* c, int screen_num) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Stops when the screens run out, leaving rem at 0.
  for (int i = 0; i < screen_num && it.rem > 0; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data : nullptr;
}

}  // namespace framehold::x11
