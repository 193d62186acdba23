// Keyboard mapping changes seen on one connection: a new layout (setxkbmap),
// keys given other symbols (xmodmap) or another keyboard. A grab is made on
// key codes, so after such a change the combination may sit on other codes.
#pragma once

#include <xcb/xcb.h>

namespace framehold::hotkey {

// Asks for XKB's new-keyboard and map notifications on this connection. The
// server then sends those instead of the core MappingNotify, which comes
// when XKB is missing. False when the server has no XKB.
bool SelectKeymapChanges(xcb_connection_t* c);

// Whether ev says that the keyboard's symbols or modifiers changed.
bool IsKeymapChange(xcb_connection_t* c, const xcb_generic_event_t* ev);

}  // namespace framehold::hotkey
