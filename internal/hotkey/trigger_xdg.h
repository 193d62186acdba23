// The shortcut text of the XDG GlobalShortcuts portal ("CTRL+SHIFT+s",
// "F11"): modifiers in upper case, then the key's XKB keysym name, joined by
// "+". It is what Framehold asks a desktop for as the preferred trigger.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace framehold::hotkey {

// The key's XKB keysym name ("F11", "s", "bracketleft"); empty when the key
// has none here.
std::string_view KeysymName(std::uint32_t key);

// Empty when the key has no keysym name here.
std::string XdgTrigger(std::span<const std::uint32_t> modifiers, std::uint32_t key);

// Whether a desktop's trigger_description names the same keys as an XDG
// trigger. Desktops write it their own way ("Ctrl+Shift+S", "Meta+F11"), so
// case, modifier order and the usual modifier aliases do not count.
bool SameTrigger(std::string_view described, std::string_view xdg);

}  // namespace framehold::hotkey
