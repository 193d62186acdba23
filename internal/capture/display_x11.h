// The X11 display facility, shared by the Xorg backend (display_x11.cpp)
// and the Xwayland one (display_xwayland.cpp), which reads windows instead
// of the root.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "internal/capture/display.h"
#include "internal/x11/connection.h"
#include "internal/x11/monitors.h"

namespace framehold::capture {

class X11Displays : public Displays {
 public:
  // Connects to DISPLAY and lists the monitors; with no server there are
  // none.
  X11Displays();

  int Count() override;
  Bounds BoundsOf(int i) override;
  // Display i read from the root. The rows are read through this object's
  // connection: they must not outlive it.
  common::Result<std::unique_ptr<RowSource>> Capture(int i) override;

  // The connection, free of errors, and its screen; null screen without a
  // server.
  xcb_connection_t* Conn() const { return conn_.get(); }
  const xcb_screen_t* ScreenInfo() const { return screen_; }
  // Monitor i in root coordinates, or null.
  const x11::Monitor* MonitorAt(int i) const;

  // The pixels of depth and visual can be read as BGRX.
  common::Status CheckFormat(std::uint8_t depth, xcb_visualid_t visual) const;
  // The area of drawable d, in d's own coordinates and lying wholly inside
  // it, read band by band while it is encoded.
  std::unique_ptr<RowSource> CaptureArea(xcb_drawable_t d, const x11::Monitor& area);

 private:
  bool Inside(const x11::Monitor& m) const;
  common::Result<std::unique_ptr<RowSource>> CaptureStrips(const x11::Monitor& m);

  x11::Connection conn_;
  const xcb_screen_t* screen_ = nullptr;
  x11::Monitors monitors_;
};

// The Xwayland facility over an open connection to an Xwayland server: the
// same monitors, each read as the focused X11 window's own pixels where it
// lies, else as the desktop's picture through the Screenshot portal.
std::unique_ptr<Displays> XwaylandDisplays(std::unique_ptr<X11Displays> x11);

}  // namespace framehold::capture
