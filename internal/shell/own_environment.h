// What the shell's processes change in their own environment before GTK
// starts, and how the programs they start get the user's values back.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace framehold::shell {

// A variable as the user's environment had it: its value, or none when it
// was not set.
struct UserVariable {
  std::string name;
  std::optional<std::string> value;
};
using UserEnvironment = std::vector<UserVariable>;

// The shell speaks X11 (Xorg, or Xwayland under Wayland): the window's
// placement next to the tray icon and the embedding of the page need it. A
// GDK_BACKEND set for the session (wlroots desktops often set "wayland")
// would make GTK refuse X11 outright, so this process drops it. Returns what
// the user had.
UserEnvironment UseX11Only();

// Why the X11 display cannot be opened, naming DISPLAY's value: not set, not
// a display name, nothing listening there, the server refusing us.
std::string X11Failure();

}  // namespace framehold::shell
