// A monitor as the compositor's screen copy gives it (wlr-screencopy): the
// output's own pixels, copied into shared memory, with no file, no PNG
// round trip and no other output drawn.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <new>

#include "internal/capture/buffer.h"
#include "internal/capture/wayland_desktop.h"
#include "internal/capture/wlr_screencopy_protocol.h"
#include "internal/common/fd.h"

namespace framehold::capture {
namespace {

// How long the compositor may take to describe and then copy a frame: it
// copies on its next repaint.
constexpr int kFrameMs = 5000;

// Memory shared with the compositor, unmapped when the last rows go.
class SharedMemory {
 public:
  // Does not throw when the kernel refuses: data() stays null, which the caller has to check. A
  // new memfd is empty, so ftruncate must give it its length before the mapping is touched.
  explicit SharedMemory(std::size_t size) : size_(size) {
    fd_ = common::Fd(memfd_create("framehold-screencopy", MFD_CLOEXEC));
    if (fd_.Get() < 0 || ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0) return;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.Get(), 0);
    if (p != MAP_FAILED) data_ = static_cast<std::uint8_t*>(p);
  }
  ~SharedMemory() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  std::uint8_t* data() const { return data_; }
  int fd() const { return fd_.Get(); }

 private:
  common::Fd fd_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_;
};

// What the compositor has said about one frame. The callbacks below fill it in while DispatchUntil
// runs, and Copy's wait conditions poll it.
struct Frame {
  bool described = false, ready = false, failed = false;
  std::uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
};

void OnBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride) {
  auto* f = static_cast<Frame*>(data);
  f->format = format, f->width = width, f->height = height, f->stride = stride;
  f->described = true;
}
// The protocol sends the flags before ready, so they can be relied on only after the second wait
// in Copy.
void OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<Frame*>(data)->flags = flags;
}
void OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<Frame*>(data)->ready = true;
}
void OnFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
// Positional: the order must match the members of the protocol's listener struct.
const zwlr_screencopy_frame_v1_listener kFrameEvents = {OnBuffer, OnFlags, OnReady, OnFailed};

// Owns a Wayland object until it is destroyed with `destroy`.
template <typename T, void (*destroy)(T*)>
struct Owned {
  T* p = nullptr;
  explicit Owned(T* ptr) : p(ptr) {}
  ~Owned() {
    if (p != nullptr) destroy(p);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

// Tries the screen copy on each call while the connection is usable, and falls back to the portal
// for that call when it fails. A plain failure leaves the next call free to try again; a timeout
// ends the screen copy for good.
class Screencopy final : public WaylandDesktop {
 public:
  explicit Screencopy(std::unique_ptr<WaylandClient> client) : client_(std::move(client)) {}

  common::Result<std::unique_ptr<RowSource>> Monitor(const x11::Monitor& m, std::uint32_t root_w,
                                                     std::uint32_t root_h) override {
    // Stands as the error when client_ is already gone; otherwise Copy's result replaces it.
    common::Result<std::unique_ptr<RowSource>> rows =
        common::Fail("the compositor stopped answering an earlier capture");
    if (client_) {
      rows = Copy(m);
      // Of no further use once the compositor stops answering on it.
      if (broken_) client_.reset();
    }
    if (rows) return rows;
    SayOnceWhyThePortal("the compositor's screen copy failed: " + rows.error().Text());
    // Made at the first failure and kept. It gets a connection of its own, as client_ may be stuck
    // or gone; without one it works from the X screen's size alone.
    if (!portal_) {
      auto fresh = WaylandClient::Connect();
      portal_ = PortalDesktop(fresh ? std::move(*fresh) : nullptr);
    }
    return portal_->Monitor(m, root_w, root_h);
  }

 private:
  common::Result<std::unique_ptr<RowSource>> Copy(const x11::Monitor& m) {
    // The index found among the geometries is used in Outputs(), so both lists must keep the same
    // order.
    const int i = OutputOf(client_->Geometries(), m);
    if (i < 0) return common::Fail("no output of the compositor lies where the display is");
    const WaylandOutput& out = client_->Outputs()[static_cast<std::size_t>(i)];
    if (out.transform != WL_OUTPUT_TRANSFORM_NORMAL) {
      return common::Fail("the output " + out.name + " is turned");
    }
    Frame f;
    // Declared after f, so it is destroyed first and no event can reach a Frame that is gone.
    Owned<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy> frame(
        zwlr_screencopy_manager_v1_capture_output(client_->Screencopy(), 0, out.handle));
    zwlr_screencopy_frame_v1_add_listener(frame.p, &kFrameEvents, &f);
    if (!client_->DispatchUntil([&] { return f.described || f.failed; }, kFrameMs)) {
      return Broken("did not describe the frame");
    }
    if (f.failed) return common::Fail("the compositor could not copy the output " + out.name);
    PixelFormat format;
    // wl_shm names a format from the high byte of a little-endian word down, so XRGB8888 lies in
    // memory as B, G, R, X. Alpha is ignored.
    switch (f.format) {
      case WL_SHM_FORMAT_XRGB8888:
      case WL_SHM_FORMAT_ARGB8888:
        format = PixelFormat::BGRX;
        break;
      case WL_SHM_FORMAT_XBGR8888:
      case WL_SHM_FORMAT_ABGR8888:
        format = PixelFormat::RGBX;
        break;
      default:
        return common::Fail("the compositor offers the frame in format " +
                            std::to_string(f.format) + " only");
    }
    // A row may be padded but not short: 1920 pixels need a stride of at least 7680 bytes.
    if (f.width == 0 || f.height == 0 || f.stride < std::size_t{f.width} * 4) {
      return common::Fail("the compositor describes an empty frame");
    }
    const std::size_t size = std::size_t{f.stride} * f.height;
    auto memory = std::make_shared<SharedMemory>(size);
    if (memory->data() == nullptr) return common::Fail("cannot allocate image memory");
    {
      // The pool and the buffer are needed only until the copy is done. The buffer goes first,
      // then the pool, while the mapping stays readable. Size, stride and format repeat what the
      // compositor described, since it rejects a buffer that differs.
      Owned<wl_shm_pool, wl_shm_pool_destroy> pool(
          wl_shm_create_pool(client_->Shm(), memory->fd(), static_cast<std::int32_t>(size)));
      Owned<wl_buffer, wl_buffer_destroy> buffer(wl_shm_pool_create_buffer(
          pool.p, 0, static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height),
          static_cast<std::int32_t>(f.stride), f.format));
      // Only asks for the copy; the pixels are valid once OnReady has run.
      zwlr_screencopy_frame_v1_copy(frame.p, buffer.p);
      if (!client_->DispatchUntil([&] { return f.ready || f.failed; }, kFrameMs)) {
        return Broken("did not copy the frame");
      }
    }
    if (f.failed) return common::Fail("the compositor could not copy the output " + out.name);
    if ((f.flags & kScreencopyYInvert) != 0) {
      // Bottom row first: turned the right way up in memory of this
      // process's own.
      std::shared_ptr<Mapping> upright;
      try {
        upright = std::make_shared<Mapping>(size);
      } catch (const std::bad_alloc&) {
        return common::Fail("cannot allocate image memory");
      }
      // With 1080 rows, row 0 comes from row 1079. Whole strides are copied, padding included, so
      // the stride still holds for the new memory.
      for (std::uint32_t y = 0; y < f.height; ++y) {
        std::memcpy(upright->data() + std::size_t{y} * f.stride,
                    memory->data() + std::size_t{f.height - 1 - y} * f.stride, f.stride);
      }
      const Pixels pixels{upright->data(), f.width, f.height, f.stride, format};
      return MemoryRows(pixels, std::move(upright));
    }
    // Taken before the move below empties `memory`. The rows read the shared pages directly,
    // without another copy, and the share passed along keeps them mapped.
    const Pixels pixels{memory->data(), f.width, f.height, f.stride, format};
    return MemoryRows(pixels, std::move(memory));
  }

  // Only marks the connection. Monitor drops client_ after Copy has returned, because Copy's
  // Wayland objects are still alive here and must be destroyed before their connection.
  std::unexpected<common::Error> Broken(const std::string& what) {
    broken_ = true;
    return common::Fail("the compositor " + what + " within " + std::to_string(kFrameMs / 1000) +
                        " s");
  }

  std::unique_ptr<WaylandClient> client_;
  std::unique_ptr<WaylandDesktop> portal_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<WaylandDesktop> ScreencopyDesktop(std::unique_ptr<WaylandClient> client) {
  return std::make_unique<Screencopy>(std::move(client));
}

}  // namespace framehold::capture
