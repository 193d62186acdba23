// The window list of an X11 session. With an EWMH window manager the list is
// _NET_CLIENT_LIST_STACKING read from the top down. Without it the root's
// children, top down, give the order: a manager that publishes only
// _NET_CLIENT_LIST names its clients, which are ordered by the root child
// (frame) that holds them; otherwise each root child stands for the client
// inside it that carries WM_STATE (ICCCM), or for itself when none does (no
// window manager).
//
// Under Xwayland the stacking list knows only X11 windows, and one of them
// may lie hidden behind a native Wayland window: there the window with the
// keyboard focus is the frontmost one, and none is when X11 has no focus.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <ranges>

#include "internal/window/text_x11.h"
#include "internal/window/window_list.h"
#include "internal/window/window_x11.h"
#include "internal/x11/connection.h"
#include "internal/x11/monitors.h"
#include "internal/x11/session.h"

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

// What this reader needs beyond EWMH's atoms.
struct Atoms {
  xcb_atom_t compound_text = XCB_NONE;
  xcb_atom_t wm_state = XCB_NONE;
};

Atoms InternAtoms(xcb_connection_t* c) {
  auto intern = [c](std::string_view name) {
    return xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data());
  };
  auto reply = [c](xcb_intern_atom_cookie_t cookie) -> xcb_atom_t {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookie, nullptr));
    return r ? r->atom : XCB_NONE;
  };
  auto ctext = intern("COMPOUND_TEXT");
  auto wm_state = intern("WM_STATE");
  return {reply(ctext), reply(wm_state)};
}

constexpr std::int32_t kNormalLayer = 0;
constexpr std::int32_t kOtherLayer = 1;  // docks, panels, menus, dialogs, popups
constexpr std::int32_t kAboveLayer = 2;  // normal windows kept above the others

// A client window and the root child that holds it: a reparenting window
// manager's frame, or the client itself.
struct Placed {
  xcb_window_t client;
  xcb_window_t frame;
};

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

std::string_view Bytes(const xcb_get_property_reply_t* r) {
  auto v = Values<char>(r, 8);
  return {v.data(), v.size()};
}

// A text property's bytes as UTF-8, decoded by the property's type. Types
// other than the three text types are read as UTF-8, with anything that is
// not UTF-8 replaced.
std::string Decode(const Atoms& atoms, const xcb_get_property_reply_t* r) {
  TextType type = TextType::kUtf8;
  if (r->type == XCB_ATOM_STRING) {
    type = TextType::kLatin1;
  } else if (r->type == atoms.compound_text) {
    type = TextType::kCompoundText;
  }
  return DecodeText(type, Bytes(r));
}

// The children of w, top first; empty when w is gone.
std::vector<xcb_window_t> ChildrenTopDown(Reply<xcb_query_tree_reply_t> tree) {
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const auto n = static_cast<std::size_t>(xcb_query_tree_children_length(tree.get()));
  return {std::make_reverse_iterator(kids + n), std::make_reverse_iterator(kids)};
}

// Deeper than any frame a window manager builds; ends the search in a
// pathological tree.
constexpr int kMaxDepth = 8;

// The ICCCM way to find a client in its frame: below each root child, the
// first window that carries WM_STATE, breadth first with the children top
// down; the root child itself when none does. The search runs for all root
// children at once, one round trip per level and request, and skips those
// that are not on screen (nothing inside them can be).
std::vector<Placed> ClientsByWmState(xcb_connection_t* c, xcb_atom_t wm_state,
                                     const std::vector<xcb_window_t>& tops) {
  std::vector<xcb_get_window_attributes_cookie_t> attr_cookies;
  for (xcb_window_t w : tops) attr_cookies.push_back(xcb_get_window_attributes(c, w));
  struct Search {
    xcb_window_t top;
    std::vector<xcb_window_t> level;
    xcb_window_t found = XCB_NONE;
  };
  std::vector<Search> searches;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(c, attr_cookies[i], nullptr));
    if (attr && attr->map_state == XCB_MAP_STATE_VIEWABLE) {
      searches.push_back({tops[i], {tops[i]}});
    }
  }
  for (int depth = 0; depth < kMaxDepth && wm_state != XCB_NONE; ++depth) {
    std::vector<std::vector<xcb_get_property_cookie_t>> state_cookies(searches.size());
    for (std::size_t i = 0; i < searches.size(); ++i) {
      for (xcb_window_t w : searches[i].level) {
        state_cookies[i].push_back(
            xcb_get_property(c, 0, w, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
      }
    }
    bool searching = false;
    for (std::size_t i = 0; i < searches.size(); ++i) {
      for (std::size_t k = 0; k < state_cookies[i].size(); ++k) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, state_cookies[i][k], nullptr));
        if (searches[i].found == XCB_NONE && r && r->type != XCB_NONE) {
          searches[i].found = searches[i].level[k];
        }
      }
      if (searches[i].found != XCB_NONE) searches[i].level.clear();
      searching = searching || !searches[i].level.empty();
    }
    if (!searching) break;
    std::vector<std::vector<xcb_query_tree_cookie_t>> tree_cookies(searches.size());
    for (std::size_t i = 0; i < searches.size(); ++i) {
      for (xcb_window_t w : searches[i].level) tree_cookies[i].push_back(xcb_query_tree(c, w));
    }
    for (std::size_t i = 0; i < searches.size(); ++i) {
      std::vector<xcb_window_t> next;
      for (xcb_query_tree_cookie_t cookie : tree_cookies[i]) {
        auto kids = ChildrenTopDown(
            Reply<xcb_query_tree_reply_t>(xcb_query_tree_reply(c, cookie, nullptr)));
        next.insert(next.end(), kids.begin(), kids.end());
      }
      searches[i].level = std::move(next);
    }
  }
  std::vector<Placed> out;
  for (const Search& s : searches) {
    out.push_back({s.found != XCB_NONE ? s.found : s.top, s.top});
  }
  return out;
}

// The clients a window manager lists in _NET_CLIENT_LIST (oldest first),
// put in stacking order by the root child that holds each of them.
std::vector<Placed> ClientsInStackingOrder(xcb_connection_t* c, xcb_window_t root,
                                           std::span<const xcb_window_t> clients,
                                           const std::vector<xcb_window_t>& tops) {
  // Walk up from every client at once until the parent is the root.
  std::vector<xcb_window_t> at(clients.begin(), clients.end());
  std::vector<xcb_window_t> top(clients.size(), XCB_NONE);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> cookies;
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (at[i] != XCB_NONE) cookies.emplace_back(i, xcb_query_tree(c, at[i]));
    }
    if (cookies.empty()) break;
    for (auto [i, cookie] : cookies) {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
      if (!tree) {
        at[i] = XCB_NONE;  // gone meanwhile
      } else if (tree->parent == root) {
        top[i] = at[i];
        at[i] = XCB_NONE;
      } else {
        at[i] = tree->parent;
      }
    }
  }
  std::vector<Placed> out;
  for (xcb_window_t t : tops) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (top[i] == t) out.push_back({clients[i], t});
    }
  }
  return out;
}

// Reads the stack front to back: the last entry of a bottom-to-top list first.
std::vector<Placed> Stack(xcb_connection_t* c, const Ewmh& ewmh, const Atoms& atoms,
                          xcb_window_t root) {
  auto stacking_cookie =
      xcb_get_property(c, 0, root, ewmh->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 0, 1u << 16);
  auto clients_cookie =
      xcb_get_property(c, 0, root, ewmh->_NET_CLIENT_LIST, XCB_ATOM_WINDOW, 0, 1u << 16);
  auto tree_cookie = xcb_query_tree(c, root);
  Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c, stacking_cookie, nullptr));
  Reply<xcb_get_property_reply_t> clients(xcb_get_property_reply(c, clients_cookie, nullptr));
  const std::vector<xcb_window_t> tops =
      ChildrenTopDown(Reply<xcb_query_tree_reply_t>(xcb_query_tree_reply(c, tree_cookie, nullptr)));

  if (stacking && stacking->type == XCB_ATOM_WINDOW) {
    std::vector<Placed> out;
    auto ids = Values<xcb_window_t>(stacking.get(), 32);
    for (xcb_window_t w : std::views::reverse(ids)) out.push_back({w, w});
    return out;
  }
  if (clients && clients->type == XCB_ATOM_WINDOW) {
    return ClientsInStackingOrder(c, root, Values<xcb_window_t>(clients.get(), 32), tops);
  }
  return ClientsByWmState(c, atoms.wm_state, tops);
}

// Which layer a window is on, or nothing when it is not on screen (unmapped,
// minimised, gone) and so would not be in the list at all. `active` is the
// window that has the focus (_NET_ACTIVE_WINDOW), or none.
std::optional<std::int32_t> LayerOf(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t w,
                                    xcb_window_t active) {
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
  bool above = false, fullscreen = false;
  for (xcb_atom_t s : Values<xcb_atom_t>(state.get(), 32)) {
    if (s == ewmh->_NET_WM_STATE_HIDDEN) return std::nullopt;
    above = above || s == ewmh->_NET_WM_STATE_ABOVE;
    fullscreen = fullscreen || s == ewmh->_NET_WM_STATE_FULLSCREEN;
  }
  // A normal window kept above the others (a pinned video, a chat overlay)
  // floats over the game rather than being played: passed over, unless it
  // has the focus or fills the screen, as games that set ABOVE themselves do.
  const std::int32_t normal = above && !fullscreen && w != active ? kAboveLayer : kNormalLayer;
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
      return t == ewmh->_NET_WM_WINDOW_TYPE_NORMAL ? normal : kOtherLayer;
    }
  }
  // No type: a normal window unless it is transient for another (a dialog).
  if (transient && transient->type != XCB_NONE) return kOtherLayer;
  return normal;
}

xcb_window_t ActiveWindow(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t root) {
  auto r = GetProperty(c, root, ewmh->_NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1);
  auto ids = Values<xcb_window_t>(r.get(), 32);
  return ids.empty() ? XCB_NONE : ids[0];
}

std::optional<std::string> Title(xcb_connection_t* c, const Ewmh& ewmh, const Atoms& atoms,
                                 xcb_window_t w) {
  auto net = GetProperty(c, w, ewmh->_NET_WM_NAME, ewmh->UTF8_STRING);
  if (net && net->type == ewmh->UTF8_STRING) return DecodeText(TextType::kUtf8, Bytes(net.get()));
  auto icccm = GetProperty(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
  if (!icccm || icccm->type == XCB_NONE) return std::nullopt;
  return Decode(atoms, icccm.get());
}

std::string HostName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

// The window's process when it runs on this machine: a PID from another host
// would name an unrelated local process.
std::optional<std::int64_t> LocalPid(xcb_connection_t* c, const Ewmh& ewmh, xcb_window_t w) {
  auto pid_reply = GetProperty(c, w, ewmh->_NET_WM_PID, XCB_ATOM_CARDINAL);
  auto pid = Values<std::uint32_t>(pid_reply.get(), 32);
  if (pid.empty() || pid[0] == 0) return std::nullopt;
  auto machine = GetProperty(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
  if (auto m = Values<char>(machine.get(), 8); !m.empty()) {
    std::string_view host(m.data(), m.size());
    host = host.substr(0, host.find('\0'));
    if (host != HostName()) return std::nullopt;
  }
  return pid[0];
}

std::optional<std::string> AppName(xcb_connection_t* c, const Atoms& atoms, xcb_window_t w,
                                   std::optional<std::int64_t> pid) {
  // WM_CLASS is "instance\0class\0", a STRING by the rules, though some
  // clients give it another text type; the class names the application.
  auto cls = GetProperty(c, w, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY);
  if (cls && cls->type != XCB_NONE && !Bytes(cls.get()).empty()) {
    const std::string s = Decode(atoms, cls.get());
    std::size_t nul = s.find('\0');
    if (nul != std::string::npos) {
      std::string_view klass = std::string_view(s).substr(nul + 1);
      return std::string(klass.substr(0, klass.find('\0')));
    }
  }
  // Else the process name.
  if (!pid) return std::nullopt;
  std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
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

// A root child's rectangle with its border, in root coordinates.
std::optional<Rect> OuterRect(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  if (!geo) return std::nullopt;
  const double bw = geo->border_width;
  return Rect{static_cast<double>(geo->x), static_cast<double>(geo->y), geo->width + 2 * bw,
              geo->height + 2 * bw};
}

// The entry of a window this reader has found in front: its layer, and for a
// normal window its names and frame rectangle in the global display space.
Entry Describe(xcb_connection_t* c, const Ewmh& ewmh, const Atoms& atoms,
               const xcb_screen_t* screen, Placed p, std::int32_t layer) {
  if (layer != kNormalLayer) return Entry{.Layer = layer};
  const auto [w, frame] = p;
  const std::optional<std::int64_t> pid = LocalPid(c, ewmh, w);
  Entry e{.Layer = layer,
          .OwnerName = AppName(c, atoms, w, pid),
          .Name = Title(c, ewmh, atoms, w),
          .Pid = pid};
  // A frame found on the root is the frame rectangle itself.
  if (auto r = frame != w ? OuterRect(c, frame) : FrameRect(c, ewmh, w, screen->root)) {
    // Into the global display space, whose origin is the primary
    // monitor's top-left corner.
    const x11::Monitors mons = x11::ActiveMonitors(c, screen);
    r->X -= mons.origin_x;
    r->Y -= mons.origin_y;
    e.Bounds = r;
  }
  return e;
}

}  // namespace

std::vector<Entry> stackedWindows(xcb_connection_t* c, const xcb_screen_t* screen) {
  const xcb_window_t root = screen->root;
  Ewmh ewmh(c);
  if (!ewmh.ok()) return {};
  const Atoms atoms = InternAtoms(c);
  const xcb_window_t active = ActiveWindow(c, ewmh, root);
  std::vector<Entry> list;
  for (const Placed p : Stack(c, ewmh, atoms, root)) {
    auto layer = LayerOf(c, ewmh, p.client, active);
    if (!layer) continue;
    list.push_back(Describe(c, ewmh, atoms, screen, p, *layer));
    // nothing behind the frontmost normal window is ever read
    if (*layer == kNormalLayer) break;
  }
  return list;
}

std::vector<Entry> focusedWindow(xcb_connection_t* c, const xcb_screen_t* screen) {
  const xcb_window_t w = x11::FocusedWindow(c, screen->root);
  if (w == XCB_NONE) return {Entry{.Layer = 0, .Wayland = true}};
  Ewmh ewmh(c);
  if (!ewmh.ok()) return {};
  const Atoms atoms = InternAtoms(c);
  auto layer = LayerOf(c, ewmh, w, w);
  if (!layer) return {};
  return {Describe(c, ewmh, atoms, screen, {w, w}, *layer)};
}

}  // namespace framehold::window
