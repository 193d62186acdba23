// The window list of an X11 session. With an EWMH window manager the list is
// _NET_CLIENT_LIST_STACKING read from the top down; without one it is the
// root's children from the top down. Each call opens its own connection, so
// several captures may read the list at the same time.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <ranges>

#include "internal/window/window_list.h"
#include "internal/x11/connection.h"
#include "internal/x11/monitors.h"

namespace framehold::window {
namespace {

using x11::Reply;

// The EWMH atoms of one connection; wiped when the reader goes.
class Ewmh {
 public:
  explicit Ewmh(xcb_connection_t* c) {
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh_);
    // On failure the library has already released what it allocated.
    ok_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
  }
  ~Ewmh() {
    if (ok_) xcb_ewmh_connection_wipe(&ewmh_);
  }
  Ewmh(const Ewmh&) = delete;
  Ewmh& operator=(const Ewmh&) = delete;

  bool ok() const { return ok_; }
  const xcb_ewmh_connection_t* operator->() const { return &ewmh_; }

 private:
  xcb_ewmh_connection_t ewmh_{};
  bool ok_ = false;
};

constexpr std::int32_t kNormalLayer = 0;
constexpr std::int32_t kOtherLayer = 1;  // docks, panels, menus, dialogs, popups

Reply<xcb_get_property_reply_t> GetProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                            xcb_atom_t type, std::uint32_t max_words = 1024) {
  return Reply<xcb_get_property_reply_t>(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, max_words), nullptr));
}

template <typename T>
std::span<const T> Values(const xcb_get_property_reply_t* r, std::uint8_t format) {
  if (r == nullptr || r->format != format) return {};
  const int len = xcb_get_property_value_length(r);
  if (len <= 0) return {};
  return {static_cast<const T*>(xcb_get_property_value(r)),
          static_cast<std::size_t>(len) / sizeof(T)};
}

std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Reads the stack front to back: the last entry of a bottom-to-top list first.
std::vector<xcb_window_t> Stack(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t root) {
  if (ewmh.ok()) {
    auto r = GetProperty(c, root, ewmh->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 1u << 16);
    auto ids = Values<xcb_window_t>(r.get(), 32);
    if (r && r->type == XCB_ATOM_WINDOW) return {ids.rbegin(), ids.rend()};
  }
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const auto n = static_cast<std::size_t>(xcb_query_tree_children_length(tree.get()));
  std::vector<xcb_window_t> out(kids, kids + n);
  std::ranges::reverse(out);
  return out;
}

// Which layer a window is on, or nothing when it is not on screen (unmapped,
// minimised, gone) and so would not be in the list at all.
std::optional<std::int32_t> LayerOf(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t w) {
  auto attr_cookie = xcb_get_window_attributes(c, w);
  auto type_cookie = xcb_get_property(c, 0, w, ewmh->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, 64);
  auto state_cookie = xcb_get_property(c, 0, w, ewmh->_NET_WM_STATE, XCB_ATOM_ATOM, 0, 64);
  auto transient_cookie =
      xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
  Reply<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c, attr_cookie, nullptr));
  Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, type_cookie, nullptr));
  Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, state_cookie, nullptr));
  Reply<xcb_get_property_reply_t> transient(xcb_get_property_reply(c, transient_cookie, nullptr));

  if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE ||
      attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    return std::nullopt;
  }
  for (xcb_atom_t s : Values<xcb_atom_t>(state.get(), 32)) {
    if (s == ewmh->_NET_WM_STATE_HIDDEN) return std::nullopt;
  }
  // Unmanaged popups: menus, tooltips, drag icons, on-screen displays.
  if (attr->override_redirect) return kOtherLayer;

  const xcb_atom_t known[] = {
      ewmh->_NET_WM_WINDOW_TYPE_NORMAL,        ewmh->_NET_WM_WINDOW_TYPE_DESKTOP,
      ewmh->_NET_WM_WINDOW_TYPE_DOCK,          ewmh->_NET_WM_WINDOW_TYPE_TOOLBAR,
      ewmh->_NET_WM_WINDOW_TYPE_MENU,          ewmh->_NET_WM_WINDOW_TYPE_UTILITY,
      ewmh->_NET_WM_WINDOW_TYPE_SPLASH,        ewmh->_NET_WM_WINDOW_TYPE_DIALOG,
      ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU, ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU,
      ewmh->_NET_WM_WINDOW_TYPE_TOOLTIP,       ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION,
      ewmh->_NET_WM_WINDOW_TYPE_COMBO,         ewmh->_NET_WM_WINDOW_TYPE_DND,
  };
  // The first type this reader knows decides, as the list is in order of
  // preference and may start with vendor types.
  for (xcb_atom_t t : Values<xcb_atom_t>(type.get(), 32)) {
    if (std::ranges::find(known, t) != std::end(known)) {
      return t == ewmh->_NET_WM_WINDOW_TYPE_NORMAL ? kNormalLayer : kOtherLayer;
    }
  }
  // No type: a normal window unless it is transient for another (a dialog).
  if (transient && transient->type != XCB_NONE) return kOtherLayer;
  return kNormalLayer;
}

std::optional<std::string> Title(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t w) {
  auto net = GetProperty(c, w, ewmh->_NET_WM_NAME, ewmh->UTF8_STRING);
  if (auto v = Values<char>(net.get(), 8); net && net->type == ewmh->UTF8_STRING) {
    return std::string(v.begin(), v.end());
  }
  auto icccm = GetProperty(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
  if (!icccm || icccm->type == XCB_NONE) return std::nullopt;
  auto v = Values<char>(icccm.get(), 8);
  std::string_view s(v.data(), v.size());
  // STRING is Latin-1; UTF8_STRING and anything else is taken as it is.
  if (icccm->type == XCB_ATOM_STRING) return Latin1ToUtf8(s);
  return std::string(s);
}

std::string HostName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

std::optional<std::string> AppName(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t w) {
  // WM_CLASS is "instance\0class\0"; the class names the application.
  auto cls = GetProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (auto v = Values<char>(cls.get(), 8); !v.empty()) {
    std::string_view s(v.data(), v.size());
    std::size_t nul = s.find('\0');
    if (nul != std::string_view::npos) {
      std::string_view klass = s.substr(nul + 1);
      klass = klass.substr(0, klass.find('\0'));
      return Latin1ToUtf8(klass);
    }
  }
  // Else the process name, when the process runs on this machine: a PID
  // from another host would name an unrelated local process.
  auto pid_reply = GetProperty(c, w, ewmh->_NET_WM_PID, XCB_ATOM_CARDINAL);
  auto pid = Values<std::uint32_t>(pid_reply.get(), 32);
  if (pid.empty() || pid[0] == 0) return std::nullopt;
  auto machine = GetProperty(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
  if (auto m = Values<char>(machine.get(), 8); !m.empty()) {
    std::string_view host(m.data(), m.size());
    host = host.substr(0, host.find('\0'));
    if (host != HostName()) return std::nullopt;
  }
  std::ifstream comm("/proc/" + std::to_string(pid[0]) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name.empty()) return std::nullopt;
  return name;
}

// The frame rectangle (the window with its border and the decorations the
// window manager declares in _NET_FRAME_EXTENTS) in root coordinates.
std::optional<Rect> FrameRect(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t w,
                              xcb_window_t root) {
  auto geo_cookie = xcb_get_geometry(c, w);
  auto pos_cookie = xcb_translate_coordinates(c, w, root, 0, 0);
  auto ext_cookie = xcb_get_property(c, 0, w, ewmh->_NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 0, 4);
  Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geo_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> pos(
      xcb_translate_coordinates_reply(c, pos_cookie, nullptr));
  Reply<xcb_get_property_reply_t> ext(xcb_get_property_reply(c, ext_cookie, nullptr));
  if (!geo || !pos) return std::nullopt;
  double left = 0, right = 0, top = 0, bottom = 0;
  if (auto e = Values<std::uint32_t>(ext.get(), 32); e.size() == 4) {
    left = e[0], right = e[1], top = e[2], bottom = e[3];
  }
  const double bw = geo->border_width;
  return Rect{pos->dst_x - bw - left, pos->dst_y - bw - top, geo->width + 2 * bw + left + right,
              geo->height + 2 * bw + top + bottom};
}

}  // namespace

std::vector<Entry> windowList() {
  int screen_num = 0;
  x11::Connection conn = x11::Connect(&screen_num);
  xcb_connection_t* c = conn.get();
  if (xcb_connection_has_error(c)) return {};
  const xcb_screen_t* screen = x11::Screen(c, screen_num);
  if (screen == nullptr) return {};
  const xcb_window_t root = screen->root;

  Ewmh ewmh(c);
  if (!ewmh.ok()) return {};
  std::vector<Entry> list;
  for (xcb_window_t w : Stack(c, ewmh, root)) {
    auto layer = LayerOf(c, ewmh, w);
    if (!layer) continue;
    if (*layer != kNormalLayer) {
      list.push_back(Entry{.Layer = layer});
      continue;
    }
    Entry e{.Layer = layer, .OwnerName = AppName(c, ewmh, w), .Name = Title(c, ewmh, w)};
    if (auto r = FrameRect(c, ewmh, w, root)) {
      // Into the global display space, whose origin is the primary
      // monitor's top-left corner.
      const x11::Monitors mons = x11::ActiveMonitors(c, screen);
      r->X -= mons.origin_x;
      r->Y -= mons.origin_y;
      e.Bounds = r;
    }
    list.push_back(std::move(e));
    break;  // nothing behind the frontmost normal window is ever read
  }
  return list;
}

}  // namespace framehold::window
