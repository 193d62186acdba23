// The frontmost normal window at the moment of a capture, and the game name
// derived from its title or application name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace framehold::window {

struct Active {
  std::string Title;   // UTF-8, at most 511 bytes; empty when the window has none
  std::string App;     // UTF-8, at most 511 bytes; empty when unknown
  std::int64_t X = 0;  // centre in the global display space
  std::int64_t Y = 0;
  std::int64_t Pid = 0;  // the owning process on this machine (_NET_WM_PID), 0 when unknown
  // No X11 window has the focus under Xwayland: a native Wayland window is in
  // front, which only the desktop itself can name (see Name).
  bool Wayland = false;

  // The cleaned title, or when that is empty the cleaned application name.
  std::string Game() const;

  bool operator==(const Active&) const = default;
};

// Reads the frontmost normal window through the build's window-system
// backend. Never fails: when nothing is found the all-empty record comes back.
Active Frontmost();

// The window a capture is filed under, and its game.
struct Naming {
  Active window;     // for a native Wayland window, as far as the desktop told
  std::string game;  // may be empty
};

// Names the window and its game, after the pixels are read: a desktop's
// answer or Steam's files should not delay the picture. For a native Wayland
// window in front, the desktop's account of its focused window comes first
// (sway's IPC, KWin's scripting; see wayland_name.h); a window it cannot
// name stays unnamed. The game is, with steamNames, the store name of the
// Steam game whose process owns the window (from the app manifest in the
// user's Steam libraries); otherwise, or when there is none, Game(). A
// Wayland window that nothing named, with steamNames, is filed under the
// one Steam game this user runs, if there is exactly one.
Naming Name(const Active& active, bool steamNames);

// Name(active, steamNames).game.
std::string GameName(const Active& active, bool steamNames);

}  // namespace framehold::window
