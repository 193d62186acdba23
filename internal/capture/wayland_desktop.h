// What the Wayland compositor shows on a monitor, for the monitors whose
// front window X11 cannot read (a native Wayland window has the focus).
// Two ways, chosen at run time by OpenWaylandDesktop (display_choose.cpp):
// - wlroots desktops: the output's own pixels through wlr-screencopy
//   (desktop_screencopy.cpp), the Screenshot portal where that fails;
// - every other desktop: the Screenshot portal's picture of the whole
//   desktop, cut to the monitor (desktop_portal.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/capture/rows.h"
#include "internal/capture/wayland_client.h"
#include "internal/common/error.h"
#include "internal/x11/monitors.h"

namespace framehold::capture {

class WaylandDesktop {
 public:
  virtual ~WaylandDesktop() = default;
  // Monitor m, in root coordinates of an X screen of root_w x root_h, at
  // its output's pixel size.
  virtual common::Result<std::unique_ptr<RowSource>> Monitor(const x11::Monitor& m,
                                                             std::uint32_t root_w,
                                                             std::uint32_t root_h) = 0;
};

// The Screenshot portal. `client` (may be null) says where the outputs are
// and how they are scaled; without it the scale is read from the picture.
std::unique_ptr<WaylandDesktop> PortalDesktop(std::unique_ptr<WaylandClient> client);

// wlr-screencopy over `client`, which offers it; a capture that it cannot
// serve goes through the portal, and the first such failure is logged.
std::unique_ptr<WaylandDesktop> ScreencopyDesktop(std::unique_ptr<WaylandClient> client);

// The way this session offers, connecting to the compositor now. Setting
// FRAMEHOLD_NO_SCREENCOPY=1 (for tests and debugging) keeps to the portal.
std::unique_ptr<WaylandDesktop> OpenWaylandDesktop();

// Logs, once in the process, why a capture of a Wayland window goes through
// the portal.
void SayOnceWhyThePortal(const std::string& why);

}  // namespace framehold::capture
