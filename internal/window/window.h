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

  // The cleaned title, or when that is empty the cleaned application name.
  std::string Game() const;

  bool operator==(const Active&) const = default;
};

// Reads the frontmost normal window through the build's window-system
// backend. Never fails: when nothing is found the all-empty record comes back.
Active Frontmost();

// The game a capture of this window is filed under: with steamNames, the
// store name of the Steam game whose process owns the window (from the app
// manifest in the user's Steam libraries); otherwise, or when there is none,
// Game().
std::string GameName(const Active& active, bool steamNames);

}  // namespace framehold::window
