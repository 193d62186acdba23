// Which display facility serves this session, chosen at run time: the root
// window under Xorg; under Xwayland, whose root holds no pixels, the focused
// window or what the compositor shows, through wlr-screencopy where the
// compositor offers it, else the Screenshot portal.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "internal/capture/display.h"
#include "internal/capture/display_x11.h"
#include "internal/capture/wayland_desktop.h"
#include "internal/common/log.h"
#include "internal/x11/session.h"

namespace framehold::capture {

std::unique_ptr<Displays> OpenDisplays() {
  auto x11 = std::make_unique<X11Displays>();
  if (x11->ScreenInfo() == nullptr || !x11::IsXwayland(x11->Conn(), x11->ScreenInfo())) {
    return x11;
  }
  return XwaylandDisplays(std::move(x11));
}

void SayOnceWhyThePortal(const std::string& why) {
  // Said once per process, whichever capture meets it first.
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  common::Log("captures of Wayland windows use the Screenshot portal: " + why);
}

std::unique_ptr<WaylandDesktop> OpenWaylandDesktop() {
  auto client = WaylandClient::Connect();
  if (!client) {
    SayOnceWhyThePortal(client.error().Text());
    return PortalDesktop(nullptr);
  }
  const char* off = std::getenv("FRAMEHOLD_NO_SCREENCOPY");
  if (off != nullptr && std::strcmp(off, "1") == 0) {
    SayOnceWhyThePortal("FRAMEHOLD_NO_SCREENCOPY=1");
    return PortalDesktop(std::move(*client));
  }
  if ((*client)->Screencopy() == nullptr) {
    SayOnceWhyThePortal("the compositor offers no wlr-screencopy");
    return PortalDesktop(std::move(*client));
  }
  return ScreencopyDesktop(std::move(*client));
}

}  // namespace framehold::capture
