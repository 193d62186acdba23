// The monitors of an X screen as RandR lists them, and where the global
// display space has its origin.
//
// The global display space is root coordinates shifted so that the primary
// monitor's top-left corner is (0, 0): a monitor above or left of the primary
// has negative coordinates, as on other window systems.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace framehold::x11 {

// A monitor in root coordinates.
struct Monitor {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct Monitors {
  // The primary monitor first (the first one listed when none is primary),
  // then the others in the server's order.
  std::vector<Monitor> list;
  // The root coordinates of the global space's (0, 0): the top-left corner
  // of list[0], or (0, 0) when the list is empty.
  std::int32_t origin_x = 0, origin_y = 0;
};

// The active monitors of the screen. A server without RandR 1.5 monitors has
// one: the whole root. Empty when the server fails to list them.
Monitors ActiveMonitors(xcb_connection_t* c, const xcb_screen_t* screen);

}  // namespace framehold::x11
