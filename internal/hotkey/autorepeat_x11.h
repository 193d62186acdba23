// XKB's detectable auto-repeat for one connection: a held key then arrives as
// repeated presses without releases in between, so a held combination can be
// told apart from a new press.
#pragma once

#include <xcb/xcb.h>

namespace framehold::hotkey {

// False when the server has no XKB or refuses the flag.
bool RequestDetectableAutoRepeat(xcb_connection_t* c);

}  // namespace framehold::hotkey
