// The display facility of an Xorg session: RandR monitors are the displays
// (placed in the global display space as x11/monitors.h describes), and their
// pixels are read from the root window, through shared memory where the
// server offers it and with plain GetImage requests otherwise. A short reply
// (fewer bytes than asked for) is an error, never a picture.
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
#include "internal/capture/display_x11.h"
#include "internal/common/fd.h"
#include "internal/x11/connection.h"
#include "internal/x11/monitors.h"

namespace framehold::capture {
namespace {

using x11::Monitor;
using x11::Reply;

// Largest GetImage reply asked for at once. Big captures come in strips, so
// neither side holds one huge reply; small strips also let the allocator hand
// the same memory to one reply after another instead of faulting in fresh
// pages for each.
constexpr std::size_t kStripBytes = 256u << 10;

// Size of each of the two slots of a band's shared-memory segment.
constexpr std::size_t kShmStripBytes = 512u << 10;

// How the server offers shared memory.
enum class Shm { None, SysV, Fd };

Shm ShmSupport(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (ext == nullptr || !ext->present) return Shm::None;
  Reply<xcb_shm_query_version_reply_t> ver(
      xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
  if (!ver) return Shm::None;
  return ver->major_version > 1 || ver->minor_version >= 2 ? Shm::Fd : Shm::SysV;
}

// A shared-memory segment attached to the server: a memfd passed over the
// connection where the server takes descriptors (MIT-SHM 1.2), else System V
// shared memory. Detached and unmapped when it goes.
class ShmSegment {
 public:
  static std::unique_ptr<ShmSegment> Attach(xcb_connection_t* c, Shm kind, std::size_t size) {
    if (kind == Shm::None) return nullptr;
    std::unique_ptr<ShmSegment> seg(new ShmSegment(c, size));
    if (!(kind == Shm::Fd ? seg->AttachFd() : seg->AttachSysV())) return nullptr;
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

// The requests for one strip of a monitor's rows: which rows, into which
// shared-memory slot.
struct StripAt {
  xcb_connection_t* c;
  xcb_drawable_t drawable;
  Monitor m;  // the area read, in the drawable's own coordinates

  std::uint32_t Rows(std::size_t bytes) const {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, bytes / (std::size_t{m.width} * 4)));
  }
  xcb_shm_get_image_cookie_t Shm(std::uint32_t y, std::uint32_t n, const ShmSegment& seg,
                                 std::size_t offset) const {
    auto cookie =
        xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(m.x),
                          static_cast<std::int16_t>(m.y + static_cast<std::int32_t>(y)),
                          static_cast<std::uint16_t>(m.width), static_cast<std::uint16_t>(n), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, seg.id(), static_cast<std::uint32_t>(offset));
    xcb_flush(c);
    return cookie;
  }
  xcb_get_image_cookie_t Plain(std::uint32_t y, std::uint32_t n) const {
    auto cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(m.x),
                      static_cast<std::int16_t>(m.y + static_cast<std::int32_t>(y)),
                      static_cast<std::uint16_t>(m.width), static_cast<std::uint16_t>(n), ~0u);
    xcb_flush(c);
    return cookie;
  }
  Pixels View(const std::uint8_t* data, std::uint32_t n) const {
    return {data, m.width, n, std::size_t{m.width} * 4, PixelFormat::BGRX};
  }
};

// Reads a band of rows through a shared-memory segment of two slots: the
// server fills one while the encoder works on the other, and nothing is
// copied on this side.
class ShmReader final : public StripReader {
 public:
  ShmReader(const StripAt& at, std::uint32_t first, std::uint32_t last,
            std::unique_ptr<ShmSegment> seg, std::uint32_t rows)
      : at_(at), seg_(std::move(seg)), rows_(rows), y_(first), last_(last) {
    Request(y_, 0);
  }
  ~ShmReader() override {
    if (pending_) xcb_discard_reply(at_.c, pending_->sequence);
  }

  common::Result<Pixels> Next() override {
    if (y_ >= last_) return at_.View(nullptr, 0);
    const std::uint32_t n = std::min(rows_, last_ - y_);
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(at_.c, *pending_, nullptr));
    pending_.reset();
    if (!reply || reply->size < std::size_t{n} * at_.m.width * 4) {
      return common::Fail("cannot capture display");
    }
    // The slot returned last time is free again.
    const std::size_t slot = slot_;
    slot_ ^= 1;
    y_ += n;
    if (y_ < last_) Request(y_, slot_);
    return at_.View(seg_->data() + slot * Half(), n);
  }

 private:
  std::size_t Half() const { return std::size_t{rows_} * at_.m.width * 4; }
  void Request(std::uint32_t y, std::size_t slot) {
    pending_ = at_.Shm(y, std::min(rows_, last_ - y), *seg_, slot * Half());
  }

  StripAt at_;
  std::unique_ptr<ShmSegment> seg_;
  std::uint32_t rows_, y_, last_;
  std::size_t slot_ = 0;
  std::optional<xcb_shm_get_image_cookie_t> pending_;
};

// Reads a band of rows with plain GetImage requests, one strip ahead.
class PlainReader final : public StripReader {
 public:
  PlainReader(const StripAt& at, std::uint32_t first, std::uint32_t last, std::uint32_t rows)
      : at_(at), rows_(rows), y_(first), last_(last) {
    pending_ = at_.Plain(y_, std::min(rows_, last_ - y_));
  }
  ~PlainReader() override {
    if (pending_) xcb_discard_reply(at_.c, pending_->sequence);
  }

  common::Result<Pixels> Next() override {
    if (y_ >= last_) return at_.View(nullptr, 0);
    const std::uint32_t n = std::min(rows_, last_ - y_);
    current_ = Reply<xcb_get_image_reply_t>(xcb_get_image_reply(at_.c, *pending_, nullptr));
    pending_.reset();
    if (!current_ || static_cast<std::size_t>(xcb_get_image_data_length(current_.get())) <
                         std::size_t{n} * at_.m.width * 4) {
      return common::Fail("cannot capture display");
    }
    y_ += n;
    if (y_ < last_) pending_ = at_.Plain(y_, std::min(rows_, last_ - y_));
    return at_.View(xcb_get_image_data(current_.get()), n);
  }

 private:
  StripAt at_;
  std::uint32_t rows_, y_, last_;
  Reply<xcb_get_image_reply_t> current_;
  std::optional<xcb_get_image_cookie_t> pending_;
};

// A monitor that lies wholly on the root, read band by band while it is
// encoded: through shared memory where the server offers it, else (or when
// a segment is refused) with plain requests.
class MonitorRows final : public RowSource {
 public:
  MonitorRows(const StripAt& at, Shm shm) : at_(at), shm_(shm) {}

  std::uint32_t Width() const override { return at_.m.width; }
  std::uint32_t Height() const override { return at_.m.height; }

  common::Result<std::unique_ptr<StripReader>> Band(std::uint32_t first,
                                                    std::uint32_t last) override {
    if (first >= last || last > at_.m.height) return common::Fail("no such rows");
    try {
      if (shm_ != Shm::None) {
        const std::uint32_t rows = std::min(at_.Rows(kShmStripBytes), last - first);
        auto seg = ShmSegment::Attach(at_.c, shm_, 2 * std::size_t{rows} * at_.m.width * 4);
        if (seg) return std::make_unique<ShmReader>(at_, first, last, std::move(seg), rows);
        shm_ = Shm::None;  // refused: the server will not take the next one either
      }
      return std::make_unique<PlainReader>(at_, first, last, at_.Rows(kStripBytes));
    } catch (const std::bad_alloc&) {
      return common::Fail("cannot allocate image memory");
    }
  }

 private:
  StripAt at_;
  Shm shm_;
};

}  // namespace

X11Displays::X11Displays() {
  int screen_num = 0;
  conn_ = x11::Connect(&screen_num);
  xcb_connection_t* c = conn_.get();
  if (xcb_connection_has_error(c)) return;
  screen_ = x11::Screen(c, screen_num);
  if (screen_ == nullptr) return;
  monitors_ = x11::ActiveMonitors(c, screen_);
}

int X11Displays::Count() { return static_cast<int>(monitors_.list.size()); }

Bounds X11Displays::BoundsOf(int i) {
  const Monitor& m = monitors_.list.at(static_cast<std::size_t>(i));
  const std::int64_t x = std::int64_t{m.x} - monitors_.origin_x;
  const std::int64_t y = std::int64_t{m.y} - monitors_.origin_y;
  return {x, y, x + m.width, y + m.height};
}

const Monitor* X11Displays::MonitorAt(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= monitors_.list.size()) return nullptr;
  return &monitors_.list[static_cast<std::size_t>(i)];
}

common::Result<std::unique_ptr<RowSource>> X11Displays::Capture(int i) {
  const Monitor* m = MonitorAt(i);
  if (m == nullptr) return common::Fail("no such display");
  if (m->width == 0 || m->height == 0) return common::Fail("width or height should be > 0");
  if (auto ok = CheckFormat(screen_->root_depth, screen_->root_visual); !ok) {
    return std::unexpected(ok.error());
  }
  try {
    // A monitor that lies wholly on the root is read while it is encoded;
    // anything else (a monitor reaching past the root's edge) is assembled
    // first, black where there is no root.
    if (Inside(*m)) return CaptureArea(screen_->root, *m);
    return CaptureStrips(*m);
  } catch (const std::bad_alloc&) {
    return common::Fail("cannot allocate image memory");
  }
}

std::unique_ptr<RowSource> X11Displays::CaptureArea(xcb_drawable_t d, const Monitor& area) {
  return std::make_unique<MonitorRows>(StripAt{conn_.get(), d, area}, ShmSupport(conn_.get()));
}

bool X11Displays::Inside(const Monitor& m) const {
  return m.x >= 0 && m.y >= 0 && std::int64_t{m.x} + m.width <= screen_->width_in_pixels &&
         std::int64_t{m.y} + m.height <= screen_->height_in_pixels;
}

// Only 32-bit little-endian TrueColor with 8-bit channels (the format of
// every current X server at depth 24, and of 32-bit windows with an alpha
// channel, which a capture ignores) is read; it is BGRX in memory.
common::Status X11Displays::CheckFormat(std::uint8_t depth, xcb_visualid_t visual_id) const {
  const xcb_setup_t* setup = xcb_get_setup(conn_.get());
  bool bpp32 = false;
  const xcb_format_t* f = xcb_setup_pixmap_formats(setup);
  for (int k = 0; k < xcb_setup_pixmap_formats_length(setup); ++k) {
    if (f[k].depth == depth) bpp32 = f[k].bits_per_pixel == 32;
  }
  const xcb_visualtype_t* visual = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem && !visual; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visual_id) visual = v.data;
    }
  }
  if (!bpp32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || visual == nullptr ||
      visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF) {
    return common::Fail("unsupported pixel format (depth " + std::to_string(depth) + ")");
  }
  return {};
}

// Reads the part of the monitor that lies on the root with GetImage, in
// strips, all requests sent before the first reply is awaited, into one
// image.
common::Result<std::unique_ptr<RowSource>> X11Displays::CaptureStrips(const Monitor& m) {
  xcb_connection_t* c = conn_.get();
  const std::size_t stride = std::size_t{m.width} * 4;
  // A fresh mapping reads as black where no root is.
  auto buf = std::make_shared<Mapping>(stride * m.height);

  const std::int64_t x0 = std::max<std::int64_t>(m.x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(m.y, 0);
  const std::int64_t x1 =
      std::min<std::int64_t>(std::int64_t{m.x} + m.width, screen_->width_in_pixels);
  const std::int64_t y1 =
      std::min<std::int64_t>(std::int64_t{m.y} + m.height, screen_->height_in_pixels);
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
           xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(x0),
                         static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                         static_cast<std::uint16_t>(n), ~0u)});
    }
    bool ok = true;
    for (const Strip& s : strips) {
      Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(c, s.cookie, nullptr));
      const auto n = static_cast<std::size_t>(s.n);
      if (!ok || !r || static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < w * 4 * n) {
        ok = false;  // the remaining replies are still collected
        continue;
      }
      const std::uint8_t* src = xcb_get_image_data(r.get());
      for (std::size_t row = 0; row < n; ++row) {
        std::uint8_t* dst =
            buf->data() +
            static_cast<std::size_t>(s.y - m.y + static_cast<std::int64_t>(row)) * stride +
            static_cast<std::size_t>(x0 - m.x) * 4;
        std::memcpy(dst, src + row * w * 4, w * 4);
      }
    }
    if (!ok) return common::Fail("cannot capture display");
  }
  const Pixels pixels{buf->data(), m.width, m.height, stride, PixelFormat::BGRX};
  return MemoryRows(pixels, std::move(buf));
}

}  // namespace framehold::capture
