// Translation of macOS virtual key codes, the codes the shortcut grammar
// stores, into X keysyms. Letters and digits are the keys at those positions
// on a US layout, named by the keysym they carry there.
#pragma once

#include <cstdint>
#include <optional>

namespace framehold::hotkey {

std::optional<std::uint32_t> KeysymFor(std::uint32_t macKeyCode);

}  // namespace framehold::hotkey
