// The hotkey backends that System() chooses from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "internal/hotkey/hotkey.h"

namespace framehold::hotkey {

// A passive key grab on the X11 root window (Xorg, or Xwayland for X11
// windows under Wayland).
std::unique_ptr<Handle> NewX11(std::span<const std::uint32_t> modifiers, std::uint32_t key);

// The desktop's org.freedesktop.portal.GlobalShortcuts, on its own private
// session bus connection. Register succeeds whatever the desktop does;
// Describe tells whether it listens and what the desktop bound.
struct PortalOptions {
  std::string appId = "org.framehold.Framehold";
  // Desktops keep a binding under the application and this token (KDE
  // Plasma 5.27 names its kglobalaccel component after both): a new token
  // on every start would leave the key with the old entry.
  std::string sessionToken = "framehold";
  std::string shortcutId = "capture";
  std::string description = "Capture the screen and upload it";
};
std::unique_ptr<Handle> NewPortal(std::span<const std::uint32_t> modifiers, std::uint32_t key,
                                  PortalOptions options = {});

// True on a Wayland session, where X11 grabs see only the keys of X11
// windows: asked of the X server (x11::XwaylandSession), as capture does;
// the environment is not asked (a program started under Xorg from a Wayland
// terminal inherits WAYLAND_DISPLAY).
bool WaylandSession();

}  // namespace framehold::hotkey
