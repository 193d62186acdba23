/*
 * Lists the monitors with the primary first and takes the first one's corner as the origin of the
 * global display space.
 */
#include "internal/x11/monitors.h"

#include <xcb/randr.h>

#include <optional>

#include "internal/x11/connection.h"

namespace framehold::x11 {

Monitors ActiveMonitors(xcb_connection_t* c, const xcb_screen_t* screen) {
  Monitors out;
  Reply<xcb_randr_query_version_reply_t> ver(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  if (!ver || (ver->major_version == 1 && ver->minor_version < 5)) {
    // Without RandR monitors the whole root is the one monitor.
    out.list.push_back({0, 0, screen->width_in_pixels, screen->height_in_pixels});
    return out;
  }
  Reply<xcb_randr_get_monitors_reply_t> mons(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
  // A failed request leaves the list empty.
  if (!mons) return out;
  std::optional<Monitor> primary;
  std::vector<Monitor> others;
  for (auto m = xcb_randr_get_monitors_monitors_iterator(mons.get()); m.rem;
       xcb_randr_monitor_info_next(&m)) {
    Monitor mon{m.data->x, m.data->y, m.data->width, m.data->height};
    // Only the first monitor flagged primary is singled out; the others keep the server's order.
    if (m.data->primary && !primary) {
      primary = mon;
    } else {
      others.push_back(mon);
    }
  }
  if (primary) out.list.push_back(*primary);
  out.list.insert(out.list.end(), others.begin(), others.end());
  // With the primary at x 1920 and another monitor at 0, origin_x is 1920, though the list keeps
  // root coordinates.
  if (!out.list.empty()) {
    out.origin_x = out.list[0].x;
    out.origin_y = out.list[0].y;
  }
  return out;
}

}  // namespace framehold::x11
