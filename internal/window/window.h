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

  // The cleaned title, or when that is empty the cleaned application name.
  std::string Game() const;

  bool operator==(const Active&) const = default;
};

// Reads the frontmost normal window through the build's window-system
// backend. Never fails: when nothing is found the all-empty record comes back.
Active Frontmost();

}  // namespace framehold::window
