#include "internal/hotkey/keymap_x11.h"

#include "internal/x11/connection.h"

// xcb/xkb.h names struct fields `explicit`, a C++ keyword; it is included in
// this file with the word renamed, as in autorepeat_x11.cpp.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace framehold::hotkey {

bool SelectKeymapChanges(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
  if (ext == nullptr || !ext->present) return false;
  x11::Reply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
      c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
  if (!use || !use->supported) return false;
  constexpr std::uint16_t kEvents =
      XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  // The map notification is narrowed by the parts of the map it covers:
  // key symbols and the modifier map, where NumLock lives. The other event
  // takes all its details.
  constexpr std::uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
  const xcb_xkb_select_events_details_t none{};
  x11::Reply<xcb_generic_error_t> err(xcb_request_check(
      c, xcb_xkb_select_events_aux_checked(c, XCB_XKB_ID_USE_CORE_KBD, kEvents, 0, kEvents,
                                           kMapParts, kMapParts, &none)));
  return !err;
}

bool IsKeymapChange(xcb_connection_t* c, const xcb_generic_event_t* ev) {
  const std::uint8_t type = ev->response_type & 0x7f;
  if (type == XCB_MAPPING_NOTIFY) {
    const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
    return e->request == XCB_MAPPING_KEYBOARD || e->request == XCB_MAPPING_MODIFIER;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
  if (ext == nullptr || !ext->present || type != ext->first_event) return false;
  // Every XKB event shares one event code; the second byte tells them apart.
  const std::uint8_t xkb_type = reinterpret_cast<const std::uint8_t*>(ev)[1];
  return xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY;
}

}  // namespace framehold::hotkey
