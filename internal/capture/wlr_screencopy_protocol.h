// The client side of wlroots' screen copy protocol (wlr-screencopy-unstable-v1,
// version 1), written from the protocol's published description: Debian ships
// no XML for it. A manager captures an output into a frame; the frame names
// the shared-memory buffer it wants (buffer), is copied into one (copy), and
// answers flags then ready, or failed.
#pragma once

#include <wayland-client.h>

#include <cstdint>

extern "C" {
extern const wl_interface zwlr_screencopy_manager_v1_interface;
extern const wl_interface zwlr_screencopy_frame_v1_interface;
}

struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;

// Request opcodes.
inline constexpr std::uint32_t kScreencopyCaptureOutput = 0;
inline constexpr std::uint32_t kScreencopyCaptureOutputRegion = 1;
inline constexpr std::uint32_t kScreencopyManagerDestroy = 2;
inline constexpr std::uint32_t kScreencopyFrameCopy = 0;
inline constexpr std::uint32_t kScreencopyFrameDestroy = 1;
// The frame's flags: the rows come bottom to top.
inline constexpr std::uint32_t kScreencopyYInvert = 1;

// The frame's events, in their opcode order.
struct zwlr_screencopy_frame_v1_listener {
  void (*buffer)(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format,
                 std::uint32_t width, std::uint32_t height, std::uint32_t stride);
  void (*flags)(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t flags);
  void (*ready)(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t tv_sec_hi,
                std::uint32_t tv_sec_lo, std::uint32_t tv_nsec);
  void (*failed)(void* data, zwlr_screencopy_frame_v1* frame);
};

inline zwlr_screencopy_frame_v1* zwlr_screencopy_manager_v1_capture_output(
    zwlr_screencopy_manager_v1* manager, std::int32_t overlay_cursor, wl_output* output) {
  auto* proxy = reinterpret_cast<wl_proxy*>(manager);
  return reinterpret_cast<zwlr_screencopy_frame_v1*>(
      wl_proxy_marshal_flags(proxy, kScreencopyCaptureOutput, &zwlr_screencopy_frame_v1_interface,
                             wl_proxy_get_version(proxy), 0, nullptr, overlay_cursor, output));
}

inline void zwlr_screencopy_manager_v1_destroy(zwlr_screencopy_manager_v1* manager) {
  auto* proxy = reinterpret_cast<wl_proxy*>(manager);
  wl_proxy_marshal_flags(proxy, kScreencopyManagerDestroy, nullptr, wl_proxy_get_version(proxy),
                         WL_MARSHAL_FLAG_DESTROY);
}

inline int zwlr_screencopy_frame_v1_add_listener(zwlr_screencopy_frame_v1* frame,
                                                 const zwlr_screencopy_frame_v1_listener* l,
                                                 void* data) {
  // The listener is the table of event handlers in opcode order, as
  // libwayland expects it.
  return wl_proxy_add_listener(
      reinterpret_cast<wl_proxy*>(frame),
      reinterpret_cast<void (**)(void)>(const_cast<zwlr_screencopy_frame_v1_listener*>(l)), data);
}

inline void zwlr_screencopy_frame_v1_copy(zwlr_screencopy_frame_v1* frame, wl_buffer* buffer) {
  auto* proxy = reinterpret_cast<wl_proxy*>(frame);
  wl_proxy_marshal_flags(proxy, kScreencopyFrameCopy, nullptr, wl_proxy_get_version(proxy), 0,
                         buffer);
}

inline void zwlr_screencopy_frame_v1_destroy(zwlr_screencopy_frame_v1* frame) {
  auto* proxy = reinterpret_cast<wl_proxy*>(frame);
  wl_proxy_marshal_flags(proxy, kScreencopyFrameDestroy, nullptr, wl_proxy_get_version(proxy),
                         WL_MARSHAL_FLAG_DESTROY);
}
