// Which display facility serves this session, chosen at run time: the root
// window under Xorg; under Xwayland, whose root holds no pixels, the focused
// window or the desktop's own picture.
#include "internal/capture/display.h"
#include "internal/capture/display_x11.h"
#include "internal/x11/session.h"

namespace framehold::capture {

std::unique_ptr<Displays> OpenDisplays() {
  auto x11 = std::make_unique<X11Displays>();
  if (x11->ScreenInfo() == nullptr || !x11::IsXwayland(x11->Conn(), x11->ScreenInfo())) {
    return x11;
  }
  return XwaylandDisplays(std::move(x11));
}

}  // namespace framehold::capture
