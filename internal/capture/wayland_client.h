// A connection of this process's own to the Wayland compositor (the desktop
// that Xwayland runs in), and what it says of its outputs: where each lies
// in the desktop's layout (logical units, as Xwayland lays out its
// monitors) and how many pixels it has (more than units on a scaled output).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/capture/desktop_picture.h"
#include "internal/common/error.h"

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_shm;
struct zxdg_output_manager_v1;
struct zwlr_screencopy_manager_v1;

namespace framehold::capture {

struct WaylandOutput {
  OutputGeometry geometry;      // pixel size as shown (a turned output's mode turned)
  std::string name;             // HEADLESS-1, eDP-1, ...
  std::int32_t transform = 0;   // wl_output's; 0: upright
  wl_output* handle = nullptr;  // valid while the connection lives
};

class WaylandClient {
 public:
  // Connects to WAYLAND_DISPLAY and lists the outputs: an error without a
  // compositor, or when it does not describe its outputs (xdg-output).
  static common::Result<std::unique_ptr<WaylandClient>> Connect();
  ~WaylandClient();
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  const std::vector<WaylandOutput>& Outputs() const { return outputs_; }
  std::vector<OutputGeometry> Geometries() const;
  wl_display* Display() const { return display_; }
  wl_shm* Shm() const { return shm_; }
  // Null when the compositor offers no wlr-screencopy.
  zwlr_screencopy_manager_v1* Screencopy() const { return screencopy_; }

  // Waits for the compositor's answer to what was sent; false when the
  // connection failed or the compositor did not answer within `ms`.
  bool Roundtrip(int ms);
  // Dispatches events until done() or `ms` have passed; false on timeout or
  // a broken connection.
  bool DispatchUntil(const std::function<bool()>& done, int ms);

 private:
  WaylandClient() = default;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  zxdg_output_manager_v1* xdg_outputs_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  std::vector<WaylandOutput> outputs_;
  friend struct RegistryEvents;
};

}  // namespace framehold::capture
