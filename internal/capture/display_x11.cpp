// The display facility of an X11 session: RandR monitors are the displays
// (placed in the global display space as x11/monitors.h describes), and their
// pixels are read from the root window, through shared memory where the
// server offers it and with plain GetImage requests otherwise.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/capture/buffer.h"
#include "internal/capture/display.h"
#include "internal/common/fd.h"
#include "internal/x11/connection.h"
#include "internal/x11/monitors.h"

namespace framehold::capture {
namespace {

using x11::Monitor;
using x11::Reply;

// Largest GetImage reply asked for at once. Big captures come in strips, all
// requested before the first reply is read, so neither side holds one huge
// reply; small strips also let the allocator hand the same memory to one
// reply after another instead of faulting in fresh pages for each.
constexpr std::size_t kStripBytes = 256u << 10;

// Size of each half of the shared-memory segment.
constexpr std::size_t kShmStripBytes = 1u << 20;

// A shared-memory segment attached to the server: a memfd passed over the
// connection where the server takes descriptors (MIT-SHM 1.2), else System V
// shared memory. Detached and unmapped when it goes.
class ShmSegment {
 public:
  static std::unique_ptr<ShmSegment> Attach(xcb_connection_t* c, std::size_t size) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (ext == nullptr || !ext->present) return nullptr;
    Reply<xcb_shm_query_version_reply_t> ver(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!ver) return nullptr;
    std::unique_ptr<ShmSegment> seg(new ShmSegment(c, size));
    const bool fd_passing = ver->major_version > 1 || ver->minor_version >= 2;
    if (!(fd_passing ? seg->AttachFd() : seg->AttachSysV())) return nullptr;
    return seg;
  }
  ~ShmSegment() {
    if (attached_) {
      xcb_shm_detach(c_, id_);
      xcb_flush(c_);
    }
    if (data_ != nullptr && sysv_) shmdt(data_);
    if (data_ != nullptr && !sysv_) munmap(data_, size_);
  }
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  xcb_shm_seg_t id() const { return id_; }
  const std::uint8_t* data() const { return data_; }

 private:
  ShmSegment(xcb_connection_t* c, std::size_t size) : c_(c), size_(size), id_(xcb_generate_id(c)) {}

  bool AttachFd() {
    // memfd: no System V limits, and gone with its last mapping.
    common::Fd fd(memfd_create("framehold-capture", MFD_CLOEXEC));
    if (fd.Get() < 0 || ftruncate(fd.Get(), static_cast<off_t>(size_)) != 0) return false;
    // Populated now, so that reading the pixels later costs no page faults.
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.Get(), 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(p);
    // xcb closes the descriptor once it has been sent.
    auto cookie = xcb_shm_attach_fd_checked(c_, id_, fd.Release(), 0);
    Reply<xcb_generic_error_t> err{xcb_request_check(c_, cookie)};
    attached_ = !err;
    return attached_;
  }

  bool AttachSysV() {
    sysv_ = true;
    int shmid = shmget(IPC_PRIVATE, size_, IPC_CREAT | 0600);
    if (shmid < 0) return false;
    void* p = shmat(shmid, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
      shmctl(shmid, IPC_RMID, nullptr);
      return false;
    }
    data_ = static_cast<std::uint8_t*>(p);
    auto cookie = xcb_shm_attach_checked(c_, id_, static_cast<std::uint32_t>(shmid), 0);
    Reply<xcb_generic_error_t> err{xcb_request_check(c_, cookie)};
    // Marked for removal once both sides are attached (or the server failed
    // to): the segment goes with the last detach.
    shmctl(shmid, IPC_RMID, nullptr);
    attached_ = !err;
    return attached_;
  }

  xcb_connection_t* c_;
  std::size_t size_;
  xcb_shm_seg_t id_;
  std::uint8_t* data_ = nullptr;
  bool sysv_ = false;
  bool attached_ = false;
};

class X11Displays final : public Displays {
 public:
  int Count() override {
    if (!listed_) List();
    return static_cast<int>(monitors_.list.size());
  }

  Bounds BoundsOf(int i) override {
    if (!listed_) List();
    const Monitor& m = monitors_.list.at(static_cast<std::size_t>(i));
    const std::int64_t x = std::int64_t{m.x} - monitors_.origin_x;
    const std::int64_t y = std::int64_t{m.y} - monitors_.origin_y;
    return {x, y, x + m.width, y + m.height};
  }

  common::Result<Image> Capture(int i) override {
    if (!listed_) List();
    if (i < 0 || static_cast<std::size_t>(i) >= monitors_.list.size()) {
      return common::Fail("no such display");
    }
    const Monitor& m = monitors_.list[static_cast<std::size_t>(i)];
    if (m.width == 0 || m.height == 0) return common::Fail("width or height should be > 0");
    if (auto ok = CheckFormat(); !ok) return std::unexpected(ok.error());
    try {
      // A monitor that lies wholly on the root is read through shared
      // memory; anything else (a monitor reaching past the root's edge), or
      // a server without shared memory, is assembled from GetImage strips,
      // black where there is no root.
      if (Inside(m)) {
        if (auto image = CaptureShm(m)) return std::move(*image);
      }
      return CaptureStrips(m);
    } catch (const std::bad_alloc&) {
      return common::Fail("cannot allocate image memory");
    }
  }

 private:
  void List() {
    listed_ = true;
    int screen_num = 0;
    conn_ = x11::Connect(&screen_num);
    xcb_connection_t* c = conn_.get();
    if (xcb_connection_has_error(c)) return;
    screen_ = x11::Screen(c, screen_num);
    if (screen_ == nullptr) return;
    monitors_ = x11::ActiveMonitors(c, screen_);
  }

  bool Inside(const Monitor& m) const {
    return m.x >= 0 && m.y >= 0 && std::int64_t{m.x} + m.width <= screen_->width_in_pixels &&
           std::int64_t{m.y} + m.height <= screen_->height_in_pixels;
  }

  // Only 32-bit little-endian TrueColor with 8-bit channels (the format of
  // every current X server at depth 24) is read; it is BGRX in memory.
  common::Status CheckFormat() const {
    const xcb_setup_t* setup = xcb_get_setup(conn_.get());
    const std::uint8_t depth = screen_->root_depth;
    bool bpp32 = false;
    const xcb_format_t* f = xcb_setup_pixmap_formats(setup);
    for (int k = 0; k < xcb_setup_pixmap_formats_length(setup); ++k) {
      if (f[k].depth == depth) bpp32 = f[k].bits_per_pixel == 32;
    }
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem && !visual;
         xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == screen_->root_visual) visual = v.data;
      }
    }
    if (!bpp32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || visual == nullptr ||
        visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF) {
      return common::Fail("unsupported pixel format (depth " + std::to_string(depth) + ")");
    }
    return {};
  }

  // Reads the monitor through MIT-SHM, in strips through a small segment of
  // two halves: the server fills one half while the other is copied out.
  // A whole-monitor segment would cost a page fault per page in the server
  // on every capture; a small one keeps that to a few hundred, and the copy
  // lands in memory that the encoder reads fast. Nothing when the server
  // offers no shared memory or refuses it; the caller then falls back to
  // plain requests.
  std::optional<Image> CaptureShm(const Monitor& m) {
    xcb_connection_t* c = conn_.get();
    const std::size_t stride = std::size_t{m.width} * 4;
    const auto rows =
        static_cast<std::uint32_t>(std::clamp<std::size_t>(kShmStripBytes / stride, 1, m.height));
    const std::size_t half = rows * stride;
    auto seg = ShmSegment::Attach(c, 2 * half);
    if (!seg) return std::nullopt;

    std::shared_ptr<std::uint8_t[]> out = AllocBuffer(stride * m.height);
    auto request = [&](std::uint32_t y, std::size_t slot) {
      const std::uint32_t n = std::min(rows, m.height - y);
      auto cookie = xcb_shm_get_image(c, screen_->root, static_cast<std::int16_t>(m.x),
                                      static_cast<std::int16_t>(m.y + static_cast<std::int32_t>(y)),
                                      static_cast<std::uint16_t>(m.width),
                                      static_cast<std::uint16_t>(n), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                      seg->id(), static_cast<std::uint32_t>(slot * half));
      xcb_flush(c);
      return cookie;
    };
    auto cookie = request(0, 0);
    std::size_t slot = 0;
    for (std::uint32_t y = 0; y < m.height; y += rows, slot ^= 1) {
      const std::size_t bytes = std::min(rows, m.height - y) * stride;
      Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
      if (!reply || reply->size < bytes) return std::nullopt;
      if (y + rows < m.height) cookie = request(y + rows, slot ^ 1);
      std::memcpy(out.get() + y * stride, seg->data() + slot * half, bytes);
    }
    const std::uint8_t* data = out.get();
    return Image{.pixels = {data, m.width, m.height, stride, PixelFormat::BGRX},
                 .owner = std::move(out)};
  }

  // Reads the part of the monitor that lies on the root with GetImage, in
  // strips, all requests sent before the first reply is awaited.
  common::Result<Image> CaptureStrips(const Monitor& m) {
    xcb_connection_t* c = conn_.get();
    const std::size_t stride = std::size_t{m.width} * 4;
    std::shared_ptr<std::uint8_t[]> buf = AllocBuffer(stride * m.height);

    const std::int64_t x0 = std::max<std::int64_t>(m.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(m.y, 0);
    const std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{m.x} + m.width, screen_->width_in_pixels);
    const std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t{m.y} + m.height, screen_->height_in_pixels);
    if (x0 != m.x || y0 != m.y || x1 != std::int64_t{m.x} + m.width ||
        y1 != std::int64_t{m.y} + m.height) {
      std::memset(buf.get(), 0, stride * m.height);  // black where no root is
    }
    if (x0 < x1 && y0 < y1) {
      const auto w = static_cast<std::size_t>(x1 - x0);
      const auto rows = static_cast<std::int64_t>(std::max<std::size_t>(1, kStripBytes / (w * 4)));
      struct Strip {
        std::int64_t y, n;
        xcb_get_image_cookie_t cookie;
      };
      std::vector<Strip> strips;
      for (std::int64_t y = y0; y < y1; y += rows) {
        const std::int64_t n = std::min(rows, y1 - y);
        strips.push_back(
            {y, n,
             xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                           static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y),
                           static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(n), ~0u)});
      }
      for (const Strip& s : strips) {
        Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(c, s.cookie, nullptr));
        const auto n = static_cast<std::size_t>(s.n);
        if (!r || static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < w * 4 * n) {
          return common::Fail("cannot capture display");
        }
        const std::uint8_t* src = xcb_get_image_data(r.get());
        for (std::size_t row = 0; row < n; ++row) {
          std::uint8_t* dst =
              buf.get() +
              static_cast<std::size_t>(s.y - m.y + static_cast<std::int64_t>(row)) * stride +
              static_cast<std::size_t>(x0 - m.x) * 4;
          std::memcpy(dst, src + row * w * 4, w * 4);
        }
      }
    }
    const std::uint8_t* data = buf.get();
    return Image{.pixels = {data, m.width, m.height, stride, PixelFormat::BGRX},
                 .owner = std::move(buf)};
  }

  x11::Connection conn_;
  const xcb_screen_t* screen_ = nullptr;
  x11::Monitors monitors_;
  bool listed_ = false;
};

}  // namespace

std::unique_ptr<Displays> OpenDisplays() { return std::make_unique<X11Displays>(); }

}  // namespace framehold::capture
