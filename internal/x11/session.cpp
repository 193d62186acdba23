/*
 * Puts two questions to an X server, whether it is Xwayland and which top-level window has the
 * keyboard, through blocking round trips. Each helper sends one request at a time and waits for
 * its reply in an owning Reply; the error pointer is null, so a failed request shows only as an
 * empty reply. IsXwayland tries the extension first and walks the outputs only when that says no.
 * FocusedWindow trusts the window manager's property before the server's focus, and both routes
 * end in the same Viewable test.
 */
#include "internal/x11/session.h"

#include <xcb/randr.h>

#include <cstring>
#include <string_view>

#include "internal/x11/connection.h"

namespace framehold::x11 {
namespace {

constexpr std::string_view kXwayland = "XWAYLAND";

bool HasXwaylandExtension(xcb_connection_t* c) {
  auto cookie =
      xcb_query_extension(c, static_cast<std::uint16_t>(kXwayland.size()), kXwayland.data());
  Reply<xcb_query_extension_reply_t> r(xcb_query_extension_reply(c, cookie, nullptr));
  return r && r->present;
}

bool HasXwaylandOutputs(xcb_connection_t* c, xcb_window_t root) {
  Reply<xcb_randr_get_screen_resources_current_reply_t> res(
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!res) return false;
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
  const int n = xcb_randr_get_screen_resources_current_outputs_length(res.get());
  // One round trip for each output; an output whose info fails is skipped, so the ones after it
  // still count.
  for (int i = 0; i < n; ++i) {
    Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr));
    if (!info) continue;
    std::string_view name(
        reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
        static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
    if (name.starts_with(kXwayland)) return true;
  }
  return false;
}

xcb_atom_t Atom(xcb_connection_t* c, std::string_view name) {
  // The 1 is only_if_exists: a name nobody has interned gives XCB_NONE instead of a new atom.
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return r ? r->atom : XCB_NONE;
}

bool Viewable(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  // Viewable is stricter than mapped: all ancestors must be mapped too.
  return attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The root's child that holds w; XCB_NONE when w is gone or is the root.
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
  // Deeper than any frame a window manager builds.
  for (int depth = 0; depth < 8 && w != XCB_NONE && w != root; ++depth) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree) return XCB_NONE;
    if (tree->parent == root) return w;
    w = tree->parent;
  }
  return XCB_NONE;
}

}  // namespace

bool IsXwayland(xcb_connection_t* c, const xcb_screen_t* screen) {
  return HasXwaylandExtension(c) || HasXwaylandOutputs(c, screen->root);
}

bool XwaylandSession() {
  int screenNum = 0;
  Connection conn = Connect(&screenNum);
  if (xcb_connection_has_error(conn.get())) return false;
  const xcb_screen_t* screen = Screen(conn.get(), screenNum);
  return screen != nullptr && IsXwayland(conn.get(), screen);
}

xcb_window_t FocusedWindow(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
  if (active != XCB_NONE) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // A missing property still gets a reply, with type None, so type, format and length are all
    // checked before four bytes are copied out.
    if (r && r->type == XCB_ATOM_WINDOW && r->format == 32 &&
        xcb_get_property_value_length(r.get()) >= 4) {
      xcb_window_t w = 0;
      std::memcpy(&w, xcb_get_property_value(r.get()), sizeof w);
      // A published value is final: 0 or a window that is not viewable gives XCB_NONE without
      // asking for the input focus.
      return w != XCB_NONE && Viewable(c, w) ? w : XCB_NONE;
    }
  }
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // None and PointerRoot (1) name no window.
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
    return XCB_NONE;
  }
  // The focus may sit on a widget deep inside a client, so it is lifted to the root's child before
  // the test.
  const xcb_window_t top = TopLevel(c, root, focus->focus);
  return top != XCB_NONE && Viewable(c, top) ? top : XCB_NONE;
}

}  // namespace framehold::x11
