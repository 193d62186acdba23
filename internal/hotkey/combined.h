// Two hotkey backends serving one combination at once: the X11 grab for X11
// windows and the desktop's portal for Wayland windows under Xwayland.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "internal/hotkey/hotkey.h"

namespace framehold::hotkey {

// How close a press from one backend may follow a press from the other and
// still be the same key stroke. A compositor that hands a bound key both to
// its global shortcut and to the focused X11 window delivers the two within
// milliseconds; a person cannot press, move focus to another kind of window
// and press again that fast.
inline constexpr std::chrono::milliseconds kEcho{400};

// Register succeeds when at least one backend delivers presses. One stroke
// that reaches both backends gives one press: a press is dropped when the
// other backend's last delivered press is less than kEcho old. Presses of
// the same backend are never merged (each is a key-down of its own).
std::unique_ptr<Handle> Combine(
    std::unique_ptr<Handle> x11, std::unique_ptr<Handle> portal,
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);

}  // namespace framehold::hotkey
