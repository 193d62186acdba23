// A picture of the whole desktop from the compositor itself, through the
// Screenshot portal (org.freedesktop.portal.Screenshot, non-interactive) on
// the session bus: the way to see a native Wayland window, which no X11
// client can read.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "internal/common/error.h"

namespace framehold::capture {

// How long one capture through the portal may take, from the call to the
// file read: waiting for other captures' turns, the session bus, the
// desktop's answer (GNOME asks the user once before the first picture and
// answers only then: the capture waits for that rather than losing the
// press, but not for ever) and a second request where KDE needs one.
inline constexpr std::chrono::seconds kPortalWait{60};

// The PNG file the desktop made, read and deleted. Calls from any thread;
// they run one at a time (across the user's processes too), since some
// desktops give two pictures taken close together the same file (KDE names
// it by the second, wlroots always uses /tmp/out.png), which must be read
// and gone before the next is asked for.
// Errors say what the desktop did and, where the user can change it, how; a
// capture past `budget` fails saying which step it was waiting for.
common::Result<std::vector<std::uint8_t>> PortalScreenshot(
    std::chrono::milliseconds budget = kPortalWait);

}  // namespace framehold::capture
