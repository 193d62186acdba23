// The key names a shortcut may use, with their macOS virtual key codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace framehold::shortcut {

struct KeyEntry {
  std::string_view name;
  std::uint32_t code;
};

// All 52 names: "a".."z" and "0".."9" at their ANSI (US) key positions,
// "f1".."f12", "space", "return", "enter" (the main Return key) and "tab".
std::span<const KeyEntry> KeyTable();

// The code of a key name, or nothing when the name is not a key.
std::optional<std::uint32_t> KeyCode(std::string_view name);

// The first name in KeyTable with that code ("return" for 36), or nothing.
std::optional<std::string_view> KeyName(std::uint32_t code);

// True for the names that may stand without a modifier: "f1".."f12".
bool IsBare(std::string_view name);

}  // namespace framehold::shortcut
