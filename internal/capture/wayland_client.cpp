/*
 * Connects to the Wayland compositor, binds the globals needed for capture and gathers the
 * geometry of its outputs. Connect makes two round trips: the first brings in the list of globals,
 * the second the events of the output listeners added in between. The callbacks get plain pointers
 * to the client or to elements of its output vector, so neither may move while events can arrive.
 * Waiting goes through DispatchUntil, which runs the callbacks and gives up at a deadline.
 */
#include "internal/capture/wayland_client.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "internal/capture/wlr_screencopy_protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace framehold::capture {

namespace {

// How long the compositor may take to describe itself.
constexpr int kAnswerMs = 2000;

// Only the transform is kept; the position is taken from xdg-output, which gives it in the
// compositor's logical space.
void Geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
              std::int32_t, const char*, const char*, std::int32_t transform) {
  static_cast<WaylandOutput*>(data)->transform = transform;
}
void Mode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
          std::int32_t) {
  // A compositor may list other modes as well, and they must not overwrite the current one.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* out = static_cast<WaylandOutput*>(data);
  out->geometry.pixel_width = static_cast<std::uint32_t>(w);
  out->geometry.pixel_height = static_cast<std::uint32_t>(h);
}
// The empty handlers must stay: libwayland aborts when an event arrives whose listener slot is
// null.
void OutputDone(void*, wl_output*) {}
void Scale(void*, wl_output*, std::int32_t) {}
void OutputName(void* data, wl_output*, const char* name) {
  static_cast<WaylandOutput*>(data)->name = name;
}
void Description(void*, wl_output*, const char*) {}
const wl_output_listener kOutputEvents = {Geometry, Mode,       OutputDone,
                                          Scale,    OutputName, Description};

void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* out = static_cast<WaylandOutput*>(data);
  out->geometry.x = x;
  out->geometry.y = y;
}
// The logical size is what remains after scaling and turning: a 3840x2160 output at scale 2
// reports 1920x1080, while its pixel size stays 3840x2160.
void LogicalSize(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
  auto* out = static_cast<WaylandOutput*>(data);
  out->geometry.width = w;
  out->geometry.height = h;
}
void XdgDone(void*, zxdg_output_v1*) {}
// Gives the name when wl_output is bound below version 4, which has no name event. If both events
// come, the later one stands.
void XdgName(void* data, zxdg_output_v1*, const char* name) {
  static_cast<WaylandOutput*>(data)->name = name;
}
void XdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputEvents = {LogicalPosition, LogicalSize, XdgDone, XdgName,
                                                  XdgDescription};

void SyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncEvents = {SyncDone};

}  // namespace

struct RegistryEvents {
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* iface,
                     std::uint32_t version) {
    auto* self = static_cast<WaylandClient*>(data);
    // Binding above the advertised version is a protocol error, and binding above the wanted one
    // could bring events the listener tables have no slot for. Offered 3 and wanting 4 binds 3;
    // offered 6 binds 4.
    auto bind = [&](const wl_interface* i, std::uint32_t want) {
      return wl_registry_bind(registry, name, i, std::min(version, want));
    };
    if (std::strcmp(iface, wl_output_interface.name) == 0) {
      WaylandOutput out;
      out.handle = static_cast<wl_output*>(bind(&wl_output_interface, 4));
      self->outputs_.push_back(out);
    } else if (std::strcmp(iface, wl_shm_interface.name) == 0 && self->shm_ == nullptr) {
      self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(iface, zxdg_output_manager_v1_interface.name) == 0 &&
               self->xdg_outputs_ == nullptr) {
      self->xdg_outputs_ =
          static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
    } else if (std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
               self->screencopy_ == nullptr) {
      self->screencopy_ =
          static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 1));
    }
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
};

namespace {
const wl_registry_listener kRegistryEvents = {RegistryEvents::Global, RegistryEvents::GlobalRemove};
}  // namespace

// The client lives on the heap from the start, so the pointer given to the registry listener stays
// good when the unique_ptr is returned. On an early return the destructor cleans up whatever
// exists by then.
common::Result<std::unique_ptr<WaylandClient>> WaylandClient::Connect() {
  std::unique_ptr<WaylandClient> self(new WaylandClient());
  self->display_ = wl_display_connect(nullptr);
  if (self->display_ == nullptr) return common::Fail("no Wayland compositor to connect to");
  self->registry_ = wl_display_get_registry(self->display_);
  wl_registry_add_listener(self->registry_, &kRegistryEvents, self.get());
  // The compositor handles requests in order, so the globals have been announced before the sync
  // is answered. A manager still null afterwards was not offered.
  if (!self->Roundtrip(kAnswerMs)) return common::Fail("the Wayland compositor did not answer");
  if (self->xdg_outputs_ == nullptr) {
    return common::Fail("the Wayland compositor does not describe its outputs (xdg-output)");
  }
  // The vector is complete: the listeners may keep pointers into it.
  std::vector<zxdg_output_v1*> xdg;
  for (WaylandOutput& out : self->outputs_) {
    wl_output_add_listener(out.handle, &kOutputEvents, &out);
    xdg.push_back(zxdg_output_manager_v1_get_xdg_output(self->xdg_outputs_, out.handle));
    zxdg_output_v1_add_listener(xdg.back(), &kXdgOutputEvents, &out);
  }
  const bool answered = self->Roundtrip(kAnswerMs);
  // Destroyed before the result is looked at, so that the failure path frees them too.
  for (zxdg_output_v1* x : xdg) zxdg_output_v1_destroy(x);
  if (!answered) return common::Fail("the Wayland compositor did not describe its outputs");
  // Done after the round trip, when both mode and transform are known. Odd transform values are
  // the quarter turns: a 1920x1080 mode with transform 1 becomes 1080x1920.
  for (WaylandOutput& out : self->outputs_) {
    // Turned a quarter (90 or 270 degrees, mirrored or not): the mode is the
    // panel's, the screen shows it the other way round.
    if ((out.transform & 1) != 0) std::swap(out.geometry.pixel_width, out.geometry.pixel_height);
  }
  return self;
}

std::vector<OutputGeometry> WaylandClient::Geometries() const {
  std::vector<OutputGeometry> all;
  for (const WaylandOutput& out : outputs_) all.push_back(out.geometry);
  return all;
}

WaylandClient::~WaylandClient() {
  if (display_ == nullptr) return;
  for (WaylandOutput& out : outputs_) {
    // The release request, which tells the compositor that the output is no longer used, exists
    // only from a certain interface version on; below it, only the local proxy can be destroyed.
    if (wl_output_get_version(out.handle) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(out.handle);
    } else {
      wl_output_destroy(out.handle);
    }
  }
  if (screencopy_ != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (xdg_outputs_ != nullptr) zxdg_output_manager_v1_destroy(xdg_outputs_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  // Comes last, since the proxies above belong to this connection.
  wl_display_disconnect(display_);
}

// The callback writes to a local flag, so it is destroyed before returning even after a timeout; a
// late answer then has no listener to write through.
bool WaylandClient::Roundtrip(int ms) {
  bool done = false;
  wl_callback* cb = wl_display_sync(display_);
  wl_callback_add_listener(cb, &kSyncEvents, &done);
  const bool ok = DispatchUntil([&] { return done; }, ms);
  wl_callback_destroy(cb);
  return ok;
}

// Dispatches events until done() holds; false on a connection error or once the time is up. done()
// is tested before the clock, so a condition already met succeeds even with no time left.
bool WaylandClient::DispatchUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
    if (done()) return true;
    // Nonzero means events are already queued, so they are dispatched first. Once this succeeds,
    // each path must either read or cancel, or other threads reading this display would block.
    if (wl_display_prepare_read(display_) != 0) continue;
    // EAGAIN only says that the socket takes no more for now, so it does not end the wait.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return false;
    }
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    int n = 0;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The cast drops fractions, so 1 is added: 1.7 ms left counts as 1 and polls for 2, rather
      // than waking just short of the deadline. The time left is worked out anew after each
      // interrupted poll.
      n = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count()) + 1) : 0;
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      wl_display_cancel_read(display_);
      return false;
    }
    // This only moves events from the socket into the queue; their callbacks run at the top of the
    // loop.
    if (wl_display_read_events(display_) < 0) return false;
  }
}

}  // namespace framehold::capture
