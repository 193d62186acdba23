// Where the pop-up window goes for a click on the tray icon. Pure arithmetic,
// so that every panel position and monitor layout can be tried without a
// display.
#include <algorithm>

#include "internal/shell/status_icon.h"

namespace framehold::shell {

namespace {

// Moves [start, start + length) inside [lo, lo + span). A window longer than
// the span keeps its start edge at lo: its top and left, which hold the
// page's heading, stay reachable.
int clampInto(int start, int length, int lo, int span) {
  return std::max(lo, std::min(start, lo + span - length));
}

}  // namespace

Rect PlaceWindow(Point click, Rect monitor, Rect workArea, int width, int height, int gap) {
  // A panel along the top edge puts its clicks in the upper half of the
  // monitor; the window then hangs below the icon. Otherwise it stands above.
  const bool upperHalf = 2 * (click.y - monitor.y) < monitor.height;
  Rect r{.x = click.x - width / 2,
         .y = upperHalf ? click.y + gap : click.y - gap - height,
         .width = width,
         .height = height};
  r.x = clampInto(r.x, width, workArea.x, workArea.width);
  r.y = clampInto(r.y, height, workArea.y, workArea.height);
  return r;
}

}  // namespace framehold::shell
