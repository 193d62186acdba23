// The text form of the global key combination ("ctrl+shift+s", "f11") and its
// parsing into the modifier and key codes that the hotkey service registers.
// Codes are macOS virtual key codes and classic Mac modifier bits, so stored
// shortcuts mean the same on every platform; backends translate them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"

namespace framehold::shortcut {

// Modifier codes (the classic Mac OS event-modifier bits).
inline constexpr std::uint32_t kCtrl = 4096;  // 0x1000
inline constexpr std::uint32_t kAlt = 2048;   // 0x800
inline constexpr std::uint32_t kShift = 512;  // 0x200
inline constexpr std::uint32_t kCmd = 256;    // 0x100

struct Shortcut {
  // Canonical text, as Format gives it for the same input.
  std::string Text;
  // Each modifier once, in the order of its first appearance in the input.
  // Empty only when the key is a function key.
  std::vector<std::uint32_t> Modifiers;
  // macOS virtual key code of the one key.
  std::uint32_t Key = 0;
};

// Validates a combination. The error texts are meant for the user and carry
// no prefix:
//   "no shortcut given"
//   "a shortcut takes one key, got %q and %q"
//   "no key in %q"
//   "unknown key %q"
//   "%q needs a modifier: only function keys work on their own"
common::Result<Shortcut> Parse(std::string_view text);

// Rewrites any text into canonical form: modifiers in the order ctrl, alt,
// shift, cmd, then the last non-modifier part, joined by "+". Never fails;
// the result may be empty.
std::string Format(std::string_view text);

}  // namespace framehold::shortcut
