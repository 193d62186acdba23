// The wire description of wlr-screencopy-unstable-v1, version 1: each
// message's name, its argument signature (n: new object, i: int, u: uint,
// o: object) and the interfaces of its object arguments, in opcode order.
#include "internal/capture/wlr_screencopy_protocol.h"

namespace {

// libwayland takes the argument interfaces as non-const arrays; nothing
// writes them.
const wl_interface* kCaptureOutputTypes[] = {
    &zwlr_screencopy_frame_v1_interface,
    nullptr,
    &wl_output_interface,
};
const wl_interface* kCaptureOutputRegionTypes[] = {
    &zwlr_screencopy_frame_v1_interface,
    nullptr,
    &wl_output_interface,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
const wl_interface* kCopyTypes[] = {&wl_buffer_interface};
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message kManagerRequests[] = {
    {"capture_output", "nio", kCaptureOutputTypes},
    {"capture_output_region", "nioiiii", kCaptureOutputRegionTypes},
    {"destroy", "", kNoTypes},
};

const wl_message kFrameRequests[] = {
    {"copy", "o", kCopyTypes},
    {"destroy", "", kNoTypes},
};

const wl_message kFrameEvents[] = {
    {"buffer", "uuuu", kNoTypes},
    {"flags", "u", kNoTypes},
    {"ready", "uuu", kNoTypes},
    {"failed", "", kNoTypes},
};

}  // namespace

extern "C" {

const wl_interface zwlr_screencopy_manager_v1_interface = {
    "zwlr_screencopy_manager_v1", 1, 3, kManagerRequests, 0, nullptr,
};

const wl_interface zwlr_screencopy_frame_v1_interface = {
    "zwlr_screencopy_frame_v1", 1, 2, kFrameRequests, 4, kFrameEvents,
};
}
