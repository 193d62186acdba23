// The display facility under Xwayland. Its root window has no contents, so
// a display is read as what is in front on it:
// - an X11 window with the keyboard focus (a game through Xwayland): that
//   window's own pixels, where it lies on the display. A full-screen game
//   fills the display, as on Xorg; a game in a window gives the window alone.
//   The window's pixels come without asking the desktop's permission and
//   without a round trip through a file, and they never include what other
//   programs show beside the game;
// - no X11 window with the focus (a native Wayland window is in front): what
//   the compositor shows on the display (wayland_desktop.h), at its output's
//   pixel size.
#include <xcb/xcb.h>

#include <algorithm>
#include <new>

#include "internal/capture/display_x11.h"
#include "internal/capture/wayland_desktop.h"
#include "internal/x11/session.h"

namespace framehold::capture {
namespace {

using x11::Monitor;
using x11::Reply;

class Xwayland final : public Displays {
 public:
  explicit Xwayland(std::unique_ptr<X11Displays> x11) : x11_(std::move(x11)) {}

  int Count() override { return x11_->Count(); }
  Bounds BoundsOf(int i) override { return x11_->BoundsOf(i); }

  common::Result<std::unique_ptr<RowSource>> Capture(int i) override {
    const Monitor* m = x11_->MonitorAt(i);
    if (m == nullptr) return common::Fail("no such display");
    if (m->width == 0 || m->height == 0) return common::Fail("width or height should be > 0");
    const xcb_screen_t* screen = x11_->ScreenInfo();
    const xcb_window_t w = x11::FocusedWindow(x11_->Conn(), screen->root);
    auto rows = w != XCB_NONE ? Window(w, *m) : Desktop(*m, *screen);
    if (!rows) return common::Wrapped("cannot capture display: ", rows.error());
    return rows;
  }

 private:
  common::Result<std::unique_ptr<RowSource>> Window(xcb_window_t w, const Monitor& m) {
    xcb_connection_t* c = x11_->Conn();
    auto attr_cookie = xcb_get_window_attributes(c, w);
    auto geo_cookie = xcb_get_geometry(c, w);
    auto pos_cookie = xcb_translate_coordinates(c, w, x11_->ScreenInfo()->root, 0, 0);
    Reply<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(c, attr_cookie, nullptr));
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geo_cookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> pos(
        xcb_translate_coordinates_reply(c, pos_cookie, nullptr));
    if (!attr || !geo || !pos) return common::Fail("the window in front went away");
    if (auto ok = x11_->CheckFormat(geo->depth, attr->visual); !ok) {
      return std::unexpected(ok.error());
    }
    // The part of the window on the display, in root coordinates.
    const std::int64_t x0 = std::max<std::int64_t>(pos->dst_x, m.x);
    const std::int64_t y0 = std::max<std::int64_t>(pos->dst_y, m.y);
    const std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{pos->dst_x} + geo->width, std::int64_t{m.x} + m.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{pos->dst_y} + geo->height,
                                                   std::int64_t{m.y} + m.height);
    if (x0 >= x1 || y0 >= y1) return common::Fail("the window in front is not on this display");
    const Monitor area{static_cast<std::int32_t>(x0 - pos->dst_x),
                       static_cast<std::int32_t>(y0 - pos->dst_y),
                       static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
    try {
      return x11_->CaptureArea(w, area);
    } catch (const std::bad_alloc&) {
      return common::Fail("cannot allocate image memory");
    }
  }

  common::Result<std::unique_ptr<RowSource>> Desktop(const Monitor& m, const xcb_screen_t& screen) {
    // Connected to the compositor only when a Wayland window is in front.
    if (!desktop_) desktop_ = OpenWaylandDesktop();
    return desktop_->Monitor(m, screen.width_in_pixels, screen.height_in_pixels);
  }

  std::unique_ptr<X11Displays> x11_;
  std::unique_ptr<WaylandDesktop> desktop_;
};

}  // namespace

std::unique_ptr<Displays> XwaylandDisplays(std::unique_ptr<X11Displays> x11) {
  return std::make_unique<Xwayland>(std::move(x11));
}

}  // namespace framehold::capture
