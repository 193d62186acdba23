// fh_testwin: a tiny X client for tests and benchmarks. It creates one window
// with a chosen title, class, type, place and content, prints "ready 0x<id>"
// once the window is on screen with its pixels, and then obeys commands read
// line by line from standard input until it closes:
//   raise    restack the window above its siblings (through the WM if any)
//   iconify  ask the window manager to minimise the window
//   activate ask the window manager to focus the window, as a pager does
// Every command is answered with "ok" once its effect shows (under a window
// manager, once the manager has acted on it).
//
// Content: --color RRGGBB fills the window; --pattern SEED paints
// PatternPixel(x, y, SEED) at window-relative (x, y); --ppm FILE paints a
// binary PPM (P6, maxval 255) of the window's size. The pixels live in the
// window's background, so the server repaints them without our help.
//
// --frame plays a reparenting window manager that publishes nothing: the
// window is put into a frame window on the root (4-pixel sides and bottom, a
// 20-pixel title bar child above the window), placed where --geometry puts
// the window; --wm-state sets the ICCCM WM_STATE (normal) such a manager
// sets on its clients.
#include <sys/types.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/x11/pattern.h"

namespace {

struct Options {
  std::string title = "fh_testwin";
  bool title_utf8 = true;  // _NET_WM_NAME (UTF-8) and WM_NAME; else WM_NAME as text_type only
  std::string text_type = "STRING";  // type of WM_NAME and WM_CLASS
  bool no_title = false;
  std::string instance = "fh_testwin", klass = "FhTestwin";
  bool no_class = false;
  bool pid = false;
  // WM_CLIENT_MACHINE beside the pid: this host's name unless given; "-"
  // leaves the property out.
  std::string machine;
  std::string type;  // EWMH type suffix (NORMAL, DOCK, ...); empty = none
  bool transient = false;
  bool override_redirect = false;
  std::vector<std::string> states;  // _NET_WM_STATE suffixes (ABOVE, HIDDEN, ...)
  bool frame = false;
  bool wm_state = false;
  bool unmapped = false;
  int x = 0, y = 0;
  unsigned w = 200, h = 100;
  std::uint16_t border = 0;
  std::uint32_t color = 0x808080;
  int pattern = -1;
  std::string ppm;
};

[[noreturn]] void Die(const std::string& msg) {
  std::fprintf(stderr, "fh_testwin: %s\n", msg.c_str());
  std::exit(1);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value for " + a);
      return argv[++i];
    };
    if (a == "--title")
      o.title = val();
    else if (a == "--latin1-title")
      o.title = val(), o.title_utf8 = false;
    else if (a == "--text-type")  // WM_NAME and WM_CLASS of this type, no _NET_WM_NAME
      o.text_type = val(), o.title_utf8 = false;
    else if (a == "--state")
      o.states.push_back(val());
    else if (a == "--frame")
      o.frame = true;
    else if (a == "--wm-state")
      o.wm_state = true;
    else if (a == "--no-title")
      o.no_title = true;
    else if (a == "--class")
      o.klass = val();
    else if (a == "--no-class")
      o.no_class = true;
    else if (a == "--pid")
      o.pid = true;
    else if (a == "--machine")
      o.machine = val();
    else if (a == "--type")
      o.type = val();
    else if (a == "--transient")
      o.transient = true;
    else if (a == "--override")
      o.override_redirect = true;
    else if (a == "--hidden-state")
      o.states.push_back("HIDDEN");
    else if (a == "--unmapped")
      o.unmapped = true;
    else if (a == "--border")
      o.border = static_cast<std::uint16_t>(std::stoi(val()));
    else if (a == "--color")
      o.color = static_cast<std::uint32_t>(std::stoul(val(), nullptr, 16));
    else if (a == "--pattern")
      o.pattern = std::stoi(val());
    else if (a == "--ppm")
      o.ppm = val();
    else if (a == "--geometry") {
      std::string g = val();
      if (std::sscanf(g.c_str(), "%ux%u%d%d", &o.w, &o.h, &o.x, &o.y) != 4)
        Die("bad geometry " + g);
    } else {
      Die("unknown option " + a);
    }
  }
  return o;
}

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  if (!r) Die("intern_atom " + name);
  return r->atom;
}

void Sync(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

bool Viewable(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window manager's stacking list, bottom to top; empty without one.
std::vector<xcb_window_t> Stacking(xcb_connection_t* c, xcb_window_t root, xcb_atom_t prop) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, prop, XCB_ATOM_WINDOW, 0, 4096),
                             nullptr),
      &std::free);
  if (!r || r->format != 32) return {};
  auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
  return {ids, ids + xcb_get_property_value_length(r.get()) / 4};
}

xcb_window_t GetWindowProp(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), nullptr),
      &std::free);
  if (!r || xcb_get_property_value_length(r.get()) != 4) return XCB_NONE;
  return *static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
}

// A window manager acts on our requests in its own time: poll until what
// the request asked for shows, so that the test reads a settled screen.
template <typename Pred>
void WaitFor(Pred done, const char* what) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return;
    usleep(5000);
  }
  Die(std::string("timed out waiting for ") + what);
}

// Window pixels as 32-bit BGRX for a depth-24 TrueColor visual.
std::vector<std::uint8_t> Content(const Options& o) {
  std::vector<std::uint8_t> px(std::size_t{o.w} * o.h * 4);
  if (!o.ppm.empty()) {
    std::ifstream in(o.ppm, std::ios::binary);
    std::string magic;
    unsigned w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    if (!in || magic != "P6" || w != o.w || h != o.h || maxval != 255) Die("bad PPM " + o.ppm);
    std::vector<char> rgb(std::size_t{w} * h * 3);
    in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    if (!in) Die("short PPM " + o.ppm);
    for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
      px[j] = static_cast<std::uint8_t>(rgb[i + 2]);
      px[j + 1] = static_cast<std::uint8_t>(rgb[i + 1]);
      px[j + 2] = static_cast<std::uint8_t>(rgb[i]);
    }
    return px;
  }
  for (unsigned y = 0; y < o.h; ++y) {
    for (unsigned x = 0; x < o.w; ++x) {
      auto p = o.pattern >= 0
                   ? framehold::testx11::PatternPixel(x, y, static_cast<unsigned>(o.pattern))
                   : framehold::testx11::RGB{static_cast<std::uint8_t>(o.color >> 16),
                                             static_cast<std::uint8_t>(o.color >> 8),
                                             static_cast<std::uint8_t>(o.color)};
      std::uint8_t* d = &px[(std::size_t{y} * o.w + x) * 4];
      d[0] = p.b;
      d[1] = p.g;
      d[2] = p.r;
      d[3] = 0;
    }
  }
  return px;
}

void SetProp(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
             std::uint8_t format, std::uint32_t n, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, format, n, data);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  int screen_num = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_num);
  if (xcb_connection_has_error(c)) Die("cannot connect to the X server");
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_num; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  if (screen->root_depth != 24) Die("needs a depth-24 root");

  xcb_window_t win = xcb_generate_id(c);
  std::uint32_t mask =
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  std::uint32_t values[] = {o.color, 0x000000, o.override_redirect ? 1u : 0u,
                            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<std::int16_t>(o.x),
                    static_cast<std::int16_t>(o.y), static_cast<std::uint16_t>(o.w),
                    static_cast<std::uint16_t>(o.h), o.border, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, mask, values);

  if (o.pattern >= 0 || !o.ppm.empty()) {
    auto px = Content(o);
    xcb_pixmap_t pm = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pm, win, static_cast<std::uint16_t>(o.w),
                      static_cast<std::uint16_t>(o.h));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pm, 0, nullptr);
    // Stay well below the maximum request length.
    const std::size_t row = std::size_t{o.w} * 4;
    const unsigned rows = static_cast<unsigned>(std::max<std::size_t>(1, (1u << 20) / row));
    for (unsigned y = 0; y < o.h; y += rows) {
      unsigned n = std::min(rows, o.h - y);
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, static_cast<std::uint16_t>(o.w),
                    static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, 24,
                    static_cast<std::uint32_t>(row * n), &px[y * row]);
    }
    std::uint32_t bg[] = {pm};
    xcb_change_window_attributes(c, win, XCB_CW_BACK_PIXMAP, bg);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pm);
  }

  const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
  const xcb_atom_t text_type = Atom(c, o.text_type);
  if (!o.no_title) {
    if (o.title_utf8) {
      SetProp(c, win, Atom(c, "_NET_WM_NAME"), utf8, 8, static_cast<std::uint32_t>(o.title.size()),
              o.title.data());
    }
    SetProp(c, win, XCB_ATOM_WM_NAME, text_type, 8, static_cast<std::uint32_t>(o.title.size()),
            o.title.data());
  }
  if (!o.no_class) {
    std::string cls = o.instance + '\0' + o.klass + '\0';
    SetProp(c, win, XCB_ATOM_WM_CLASS, text_type, 8, static_cast<std::uint32_t>(cls.size()),
            cls.data());
  }
  if (o.pid) {
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    SetProp(c, win, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string machine = o.machine.empty() ? std::string(host) : o.machine;
    if (machine != "-") {
      SetProp(c, win, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
              static_cast<std::uint32_t>(machine.size()), machine.data());
    }
  }
  if (!o.type.empty()) {
    xcb_atom_t t = Atom(c, "_NET_WM_WINDOW_TYPE_" + o.type);
    SetProp(c, win, Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
  }
  if (o.transient)
    SetProp(c, win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &screen->root);
  if (!o.states.empty()) {
    std::vector<xcb_atom_t> states;
    for (const std::string& st : o.states) states.push_back(Atom(c, "_NET_WM_STATE_" + st));
    SetProp(c, win, Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
            static_cast<std::uint32_t>(states.size()), states.data());
  }
  if (o.wm_state) {
    const std::uint32_t normal_state[] = {XCB_ICCCM_WM_STATE_NORMAL, XCB_NONE};
    const xcb_atom_t wm_state = Atom(c, "WM_STATE");
    SetProp(c, win, wm_state, wm_state, 32, 2, normal_state);
  }
  // The window that is put on screen and restacked: the frame, if any.
  xcb_window_t top = win;
  if (o.frame) {
    constexpr std::uint16_t kSide = 4, kBar = 20;
    top = xcb_generate_id(c);
    std::uint32_t frame_values[] = {0x303030};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, top, screen->root, static_cast<std::int16_t>(o.x),
                      static_cast<std::int16_t>(o.y), static_cast<std::uint16_t>(o.w + 2 * kSide),
                      static_cast<std::uint16_t>(o.h + kBar + kSide), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      frame_values);
    xcb_reparent_window(c, win, top, kSide, kBar);
    xcb_map_window(c, win);
    // Created after the window, so it is stacked above it, as decorations are.
    xcb_window_t bar = xcb_generate_id(c);
    xcb_create_window(
        c, XCB_COPY_FROM_PARENT, bar, top, 0, 0, static_cast<std::uint16_t>(o.w + 2 * kSide), kBar,
        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, frame_values);
    xcb_map_window(c, bar);
  }
  // The place is the user's choice, so a window manager keeps it.
  xcb_size_hints_t hints{};
  xcb_icccm_size_hints_set_position(&hints, 1, o.x, o.y);
  xcb_icccm_size_hints_set_size(&hints, 1, static_cast<std::int32_t>(o.w),
                                static_cast<std::int32_t>(o.h));
  xcb_icccm_set_wm_normal_hints(c, win, &hints);

  const xcb_atom_t stacking = Atom(c, "_NET_CLIENT_LIST_STACKING");
  // Managed when a window manager runs (it announces itself on the root).
  const bool managed =
      !o.override_redirect &&
      GetWindowProp(c, screen->root, Atom(c, "_NET_SUPPORTING_WM_CHECK")) != XCB_NONE;
  const xcb_atom_t wm_type = Atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t dock_type = Atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
  auto is_dock = [&](xcb_window_t w) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wm_type, XCB_ATOM_ATOM, 0, 1), nullptr),
        &std::free);
    return r && xcb_get_property_value_length(r.get()) == 4 &&
           *static_cast<xcb_atom_t*>(xcb_get_property_value(r.get())) == dock_type;
  };
  auto listed = [&] {
    auto list = Stacking(c, screen->root, stacking);
    return std::find(list.begin(), list.end(), win) != list.end();
  };
  // On top of its layer: only docks, which the manager keeps in a layer of
  // their own above normal windows, are above it.
  auto on_top = [&] {
    auto list = Stacking(c, screen->root, stacking);
    auto at = std::find(list.begin(), list.end(), win);
    if (at == list.end()) return false;
    return std::all_of(at + 1, list.end(), is_dock);
  };
  if (!o.unmapped) {
    xcb_map_window(c, top);
    xcb_flush(c);
    // A window manager that is still starting up can lose a map request, so
    // it is repeated while the window stays unmapped.
    int polls = 0;
    WaitFor(
        [&] {
          if (++polls % 100 == 0) {
            xcb_map_window(c, top);
            xcb_flush(c);
          }
          return Viewable(c, win);
        },
        "the window to show");
    if (managed) WaitFor(listed, "the window manager to list the window");
  }
  Sync(c);
  std::printf("ready 0x%x\n", win);
  std::fflush(stdout);

  const xcb_atom_t change_state = Atom(c, "WM_CHANGE_STATE");
  const xcb_atom_t active_window = Atom(c, "_NET_ACTIVE_WINDOW");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "raise") {
      std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
      xcb_configure_window(c, top, XCB_CONFIG_WINDOW_STACK_MODE, above);
      if (managed) WaitFor(on_top, "the raise");
    } else if (line == "iconify") {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = win;
      ev.type = change_state;
      ev.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
      xcb_send_event(c, 0, screen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&ev));
      xcb_flush(c);
      if (managed) WaitFor([&] { return !Viewable(c, win); }, "the window to be minimised");
    } else if (line == "activate") {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = win;
      ev.type = active_window;
      ev.data.data32[0] = 2;  // from a pager: no focus-stealing prevention
      xcb_send_event(c, 0, screen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&ev));
      xcb_flush(c);
      if (managed) {
        WaitFor([&] { return GetWindowProp(c, screen->root, active_window) == win; },
                "the window to be activated");
      }
    } else {
      std::printf("unknown %s\n", line.c_str());
      std::fflush(stdout);
      continue;
    }
    Sync(c);
    std::printf("ok\n");
    std::fflush(stdout);
  }
  xcb_disconnect(c);
  return 0;
}
