// The window list as the portable code sees it, and the choice of the
// frontmost window from it. A platform backend (window_x11.cpp) supplies
// windowList(); everything else is plain code that tests drive with tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/window/window.h"

namespace framehold::window {

// A window's outer rectangle: origin and size in the global display space.
struct Rect {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

// One window-list entry. Any field may be missing. Layer 0 is the layer of
// normal application windows; other layers (docks, panels, menus, ...) are
// never taken as the frontmost window.
struct Entry {
  std::optional<std::int32_t> Layer = {};
  std::optional<std::string> OwnerName = {};
  std::optional<std::string> Name = {};
  std::optional<Rect> Bounds = {};
  std::optional<std::int64_t> Pid = {};  // the owning process, when it runs on this machine
  // Stands for a native Wayland window that the X11 server cannot describe.
  bool Wayland = false;
};

// Longest title or application name kept, in bytes of UTF-8.
inline constexpr std::size_t kMaxText = 511;

// The first layer-0 entry, front to back, as an Active record: texts cut to
// kMaxText bytes at a character boundary, centre = origin + size * 0.5
// truncated toward zero and clamped to 32 bits, (0, 0) without bounds.
// Nothing when no entry has layer 0.
std::optional<Active> activeWindow(std::span<const Entry> entries);

// Trims white space and drops everything from the first of " — ", " – ",
// " - ", " | " (tried in that order) on, trimming again.
std::string clean(std::string_view text);

// The platform's window list, front to back. It may stop after the first
// layer-0 entry, since nothing behind it is ever looked at. Empty when the
// window system cannot be reached.
std::vector<Entry> windowList();

}  // namespace framehold::window
