// A stand-in tray icon until the StatusNotifierItem lands: no icon at all
// (the window still shows on a second launch), and a plain placement.
#include <algorithm>

#include "internal/shell/status_icon.h"

namespace framehold::shell {
namespace {

class NoStatusIcon final : public StatusIcon {};

}  // namespace

std::unique_ptr<StatusIcon> NewStatusIcon(const std::string&, StatusIconCallbacks) {
  return std::make_unique<NoStatusIcon>();
}

Rect PlaceWindow(Point click, Rect monitor, Rect workArea, int width, int height, int gap) {
  const bool topHalf = click.y < monitor.y + monitor.height / 2;
  Rect r{click.x - width / 2, topHalf ? click.y + gap : click.y - gap - height, width, height};
  r.x = std::clamp(r.x, workArea.x, std::max(workArea.x, workArea.x + workArea.width - width));
  r.y = std::clamp(r.y, workArea.y, std::max(workArea.y, workArea.y + workArea.height - height));
  return r;
}

}  // namespace framehold::shell
