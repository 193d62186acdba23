// A monitor as the Screenshot portal shows it: the desktop's picture, cut to
// the monitor and brought to its output's pixel size.
#include "internal/capture/desktop_picture.h"
#include "internal/capture/portal_screenshot.h"
#include "internal/capture/wayland_desktop.h"

namespace framehold::capture {
namespace {

class Portal final : public WaylandDesktop {
 public:
  explicit Portal(std::unique_ptr<WaylandClient> client) : client_(std::move(client)) {}

  common::Result<std::unique_ptr<RowSource>> Monitor(const x11::Monitor& m, std::uint32_t root_w,
                                                     std::uint32_t root_h) override {
    auto png = PortalScreenshot();
    if (!png) return std::unexpected(png.error());
    DesktopLayout layout{root_w, root_h, {}};
    if (client_) layout.outputs = client_->Geometries();
    return MonitorInPicture(*png, layout, m);
  }

 private:
  std::unique_ptr<WaylandClient> client_;
};

}  // namespace

std::unique_ptr<WaylandDesktop> PortalDesktop(std::unique_ptr<WaylandClient> client) {
  return std::make_unique<Portal>(std::move(client));
}

}  // namespace framehold::capture
