// Frontmost on a real X server with four monitors (see CMakeLists.txt):
//   P   800x600 at root (200, 300), the primary: global (0, 0)-(800, 600)
//   TOP 640x300 at root (200, 0):                global (0, -300)-(640, 0)
//   R   400x600 at root (1000, 300):             global (800, 0)-(1200, 600)
//   L   200x400 at root (0, 300):                global (-200, 0)-(0, 400)
// The WM suite runs under openbox, the NoWM suite on a bare server.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/window/window.h"
#include "tests/x11/testwin_client.h"

namespace framehold::window {
namespace {

using testx11::TestWindow;

constexpr int kOriginX = 200, kOriginY = 300;  // the primary's top-left in root coordinates

struct Frame {
  std::int64_t x, y, w, h;  // root coordinates
};

// The window manager's frame around a client, read the way a pager would:
// the client's parent window directly below the root.
Frame FrameOf(unsigned client) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(c, &xcb_disconnect);
  xcb_window_t w = client;
  while (true) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
    if (!tree || tree->parent == tree->root) break;
    w = tree->parent;
  }
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geo(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
  if (!geo) return {};
  return {geo->x, geo->y, geo->width + 2 * geo->border_width, geo->height + 2 * geo->border_width};
}

using Conn = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr),
      &std::free);
  return r ? r->atom : XCB_NONE;
}

// The window manager's stacking list, bottom to top.
std::vector<unsigned> Stacking() {
  Conn conn(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  xcb_connection_t* c = conn.get();
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, root, Atom(c, "_NET_CLIENT_LIST_STACKING"),
                                              XCB_ATOM_WINDOW, 0, 1024),
                             nullptr),
      &std::free);
  if (!r || r->format != 32) return {};
  auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
  return {ids, ids + xcb_get_property_value_length(r.get()) / 4};
}

// A list of windows on the root, under the name a window manager would
// publish it, for as long as the object lives.
class RootWindows {
 public:
  RootWindows(const std::string& name, const std::vector<unsigned>& ids)
      : conn_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
    xcb_connection_t* c = conn_.get();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    atom_ = Atom(c, name);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root_, atom_, XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(ids.size()), ids.data());
    Sync();
  }
  ~RootWindows() {
    xcb_delete_property(conn_.get(), root_, atom_);
    Sync();
  }
  RootWindows(const RootWindows&) = delete;
  RootWindows& operator=(const RootWindows&) = delete;

 private:
  void Sync() {
    std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
  }
  Conn conn_;
  xcb_window_t root_ = 0;
  xcb_atom_t atom_ = 0;
};

// Centre of a root-coordinate rectangle in the global display space.
std::pair<std::int64_t, std::int64_t> Centre(const Frame& f) {
  auto half = [](std::int64_t origin, std::int64_t size) {
    double c = static_cast<double>(origin) + static_cast<double>(size) * 0.5;
    return static_cast<std::int64_t>(c);  // toward zero, as the module does
  };
  return {half(f.x - kOriginX, f.w), half(f.y - kOriginY, f.h)};
}

TEST(WM, TakesTheRaisedNormalWindowWithItsFrame) {
  TestWindow alpha({"--title", "Alpha Strike \u2014 Menu", "--class", "AlphaGame", "--geometry",
                    "200x100+1050+400"});
  TestWindow bravo(
      {"--title", "Bravo | Lobby", "--class", "Bravo", "--geometry", "300x150+250+50"});

  Active a = Frontmost();
  EXPECT_EQ(a.Title, "Bravo | Lobby");
  EXPECT_EQ(a.App, "Bravo");
  EXPECT_EQ(a.Game(), "Bravo");
  Frame f = FrameOf(bravo.id());
  EXPECT_GT(f.w, 300) << "openbox should decorate the window";
  auto [x, y] = Centre(f);
  EXPECT_EQ(a.X, x);
  EXPECT_EQ(a.Y, y);
  EXPECT_LT(a.Y, 0) << "on the monitor above the primary";

  alpha.Command("raise");
  a = Frontmost();
  EXPECT_EQ(a.Title, "Alpha Strike \u2014 Menu");
  EXPECT_EQ(a.Game(), "Alpha Strike");
  std::tie(x, y) = Centre(FrameOf(alpha.id()));
  EXPECT_EQ(a.X, x);
  EXPECT_EQ(a.Y, y);
  EXPECT_GE(a.X, 800) << "on the monitor right of the primary";

  // Minimised windows are off screen: the one below comes forward.
  alpha.Command("iconify");
  EXPECT_EQ(Frontmost().Title, "Bravo | Lobby");
}

TEST(WM, PassesOverDocksDialogsAndPopups) {
  TestWindow game({"--title", "Main Game", "--class", "Game", "--geometry", "300x200+300+350"});
  TestWindow dock({"--title", "panel", "--type", "DOCK", "--geometry", "800x30+200+300"});
  TestWindow dialog({"--title", "Save?", "--transient", "--geometry", "100x50+350+400"});
  TestWindow typed({"--title", "Settings", "--type", "DIALOG", "--geometry", "100x50+450+400"});
  TestWindow menu({"--title", "menu", "--override", "--geometry", "80x120+320+360"});
  EXPECT_EQ(Frontmost().Title, "Main Game");
}

TEST(WM, NamesTheApplicationWithoutClassByItsProcess) {
  TestWindow w({"--no-title", "--no-class", "--pid", "--geometry", "100x100+250+350"});
  Active a = Frontmost();
  EXPECT_EQ(a.Title, "");
  EXPECT_EQ(a.App, "fh_testwin");
  EXPECT_EQ(a.Game(), "fh_testwin");
  EXPECT_EQ(a.Pid, w.pid());
}

// The pid names a local process only when the window says it runs on this
// host: without WM_CLIENT_MACHINE, or on another host, it names nothing here.
TEST(WM, TrustsThePidOnlyFromThisHost) {
  struct Case {
    const char* machine;
    bool trusted;
  };
  for (const Case c : {Case{"", true}, Case{"-", false}, Case{"elsewhere.example", false}}) {
    SCOPED_TRACE(c.machine);
    TestWindow w({"--no-title", "--no-class", "--pid", "--machine", c.machine, "--geometry",
                  "100x100+250+350"});
    Active a = Frontmost();
    EXPECT_EQ(a.Pid, c.trusted ? w.pid() : 0);
    EXPECT_EQ(a.App, c.trusted ? "fh_testwin" : "");
  }
}

TEST(WM, ReadsLatin1TitlesAsUtf8) {
  TestWindow w({"--latin1-title", "Caf\xE9 Racer", "--geometry", "100x100+250+350"});
  EXPECT_EQ(Frontmost().Title, "Caf\u00E9 Racer");
}

TEST(WM, PassesOverWindowsKeptAboveUnlessActiveOrFullScreen) {
  // Each new window is activated before another is, so that openbox's own
  // focusing of new windows cannot come after the test's.
  TestWindow game({"--title", "Game - Level 1", "--geometry", "300x200+300+350"});
  TestWindow video({"--title", "Video", "--state", "ABOVE", "--geometry", "100x100+350+400"});
  // The player is using the window kept above.
  video.Command("activate");
  EXPECT_EQ(Frontmost().Title, "Video");

  // Back in the game, with the video floating over it.
  game.Command("activate");
  auto stack = Stacking();
  auto pos = [&](unsigned id) { return std::ranges::find(stack, id) - stack.begin(); };
  ASSERT_GT(pos(video.id()), pos(game.id())) << "openbox keeps the video above the game";
  EXPECT_EQ(Frontmost().Title, "Game - Level 1");

  // A full-screen game that keeps itself above, while another window has
  // the focus for a moment.
  TestWindow full({"--title", "Full", "--state", "ABOVE", "--state", "FULLSCREEN", "--geometry",
                   "200x200+250+350"});
  full.Command("activate");
  game.Command("activate");
  EXPECT_EQ(Frontmost().Title, "Full");
}

TEST(WM, ManyReadersAtOnce) {
  TestWindow w({"--title", "Shared", "--class", "Shared", "--geometry", "100x100+250+350"});
  std::vector<Active> got(6);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g] { g = Frontmost(); });
  for (auto& t : threads) t.join();
  for (const Active& g : got) {
    EXPECT_EQ(g.Title, "Shared");
    EXPECT_EQ(g, got[0]);
  }
}

TEST(NoWM, ReadsTheRootsChildrenTopDown) {
  // Without a window manager windows sit exactly where they were created.
  TestWindow lower({"--title", "Lower", "--geometry", "100x100+300+350"});
  TestWindow upper({"--title", "Upper - x", "--class", "Up", "--geometry", "201x101+0+350"});
  Active a = Frontmost();
  EXPECT_EQ(a.Title, "Upper - x");
  EXPECT_EQ(a.App, "Up");
  // Global origin (-200, 50), size 201x101: centre (-99.5, 100.5).
  EXPECT_EQ(a.X, -99);
  EXPECT_EQ(a.Y, 100);

  lower.Command("raise");
  EXPECT_EQ(Frontmost().Title, "Lower");
}

TEST(NoWM, CountsTheBorderAsPartOfTheWindow) {
  TestWindow w({"--title", "Bordered", "--border", "5", "--geometry", "100x50+200+300"});
  Active a = Frontmost();
  // The place given is the border's outer corner: (0, 0) to (110, 60).
  EXPECT_EQ(a.X, 55);
  EXPECT_EQ(a.Y, 30);
}

TEST(NoWM, PassesOverWindowsThatAreNotNormalOrNotShown) {
  TestWindow normal({"--title", "Normal", "--geometry", "100x100+300+350"});
  TestWindow popup({"--title", "popup", "--override", "--geometry", "50x50+300+350"});
  TestWindow unmapped({"--title", "unmapped", "--unmapped", "--geometry", "50x50+300+350"});
  TestWindow hidden({"--title", "hidden", "--hidden-state", "--geometry", "50x50+300+350"});
  TestWindow dialog({"--title", "dialog", "--transient", "--geometry", "50x50+300+350"});
  TestWindow dock({"--title", "dock", "--type", "DOCK", "--geometry", "50x50+300+350"});
  EXPECT_EQ(Frontmost().Title, "Normal");
}

TEST(NoWM, DecodesCompoundTextTitlesAndClasses) {
  // What xmessage -title "Игра — Café ✓" sets as WM_NAME in a UTF-8 locale,
  // with no _NET_WM_NAME: ISO 8859-5, UTF-8 and Latin-1 segments.
  TestWindow w({"--text-type", "COMPOUND_TEXT", "--title",
                "\x1b-L\xb8\xd3\xe0\xd0 \x1b%G\xe2\x80\x94\x1b%@ Caf\x1b-A\xe9 "
                "\x1b%G\xe2\x9c\x93\x1b%@",
                "--class",
                "\x1b%G\xc3\x9c"
                "ber\x1b%@",
                "--geometry", "100x100+250+350"});
  Active a = Frontmost();
  EXPECT_EQ(a.Title, "\u0418\u0433\u0440\u0430 \u2014 Caf\u00E9 \u2713");
  EXPECT_EQ(a.App, "\u00DCber");
  EXPECT_EQ(a.Game(), "\u0418\u0433\u0440\u0430");
}

// A reparenting window manager that publishes no stacking list: its frames
// are the root's children and carry no title or type of their own.
TEST(NoWM, FindsClientsInsideFramesByWmState) {
  TestWindow lower({"--title", "Lower", "--frame", "--wm-state", "--geometry", "100x100+300+350"});
  TestWindow upper({"--title", "Upper - x", "--class", "Up", "--frame", "--wm-state", "--geometry",
                    "200x100+400+350"});
  TestWindow popup({"--title", "popup", "--override", "--geometry", "50x50+420+360"});
  Active a = Frontmost();
  EXPECT_EQ(a.Title, "Upper - x");
  EXPECT_EQ(a.App, "Up");
  // The frame: root (400, 350), 208x124, so global (200, 50) to (408, 174).
  EXPECT_EQ(a.X, 304);
  EXPECT_EQ(a.Y, 112);

  lower.Command("raise");
  EXPECT_EQ(Frontmost().Title, "Lower");
}

TEST(NoWM, OrdersTheClientListByTheFramesStacking) {
  // Clients the manager lists but did not mark with WM_STATE, and an
  // unlisted window on top: the list says what is managed, the frames'
  // stacking says what is in front.
  TestWindow first({"--title", "First", "--frame", "--geometry", "100x100+300+350"});
  TestWindow second({"--title", "Second", "--frame", "--geometry", "100x100+350+350"});
  TestWindow stray({"--title", "Stray", "--wm-state", "--geometry", "100x100+320+350"});
  EXPECT_EQ(Frontmost().Title, "Stray") << "without the list, WM_STATE decides";
  {
    RootWindows clients("_NET_CLIENT_LIST", {second.id(), first.id()});
    EXPECT_EQ(Frontmost().Title, "Second");
    first.Command("raise");
    EXPECT_EQ(Frontmost().Title, "First");

    // A stacking list, when there is one, is the order.
    RootWindows stacking("_NET_CLIENT_LIST_STACKING", {first.id(), second.id()});
    EXPECT_EQ(Frontmost().Title, "Second");
  }
}

TEST(NoWM, PassesOverWindowsKeptAbove) {
  TestWindow game({"--title", "Game", "--geometry", "100x100+300+350"});
  TestWindow video({"--title", "Video", "--state", "ABOVE", "--geometry", "50x50+300+350"});
  EXPECT_EQ(Frontmost().Title, "Game");
  RootWindows active("_NET_ACTIVE_WINDOW", {video.id()});
  EXPECT_EQ(Frontmost().Title, "Video");
}

TEST(NoWM, NothingWithoutWindowsOrDisplay) {
  EXPECT_EQ(Frontmost(), Active{});
  std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  EXPECT_EQ(Frontmost(), Active{});
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace framehold::window
