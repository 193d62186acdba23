// Frontmost on a real X server with four monitors (see CMakeLists.txt):
//   P   800x600 at root (200, 300), the primary: global (0, 0)-(800, 600)
//   TOP 640x300 at root (200, 0):                global (0, -300)-(640, 0)
//   R   400x600 at root (1000, 300):             global (800, 0)-(1200, 600)
//   L   200x400 at root (0, 300):                global (-200, 0)-(0, 400)
// The WM suite runs under openbox, the NoWM suite on a bare server.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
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
}

TEST(WM, ReadsLatin1TitlesAsUtf8) {
  TestWindow w({"--latin1-title", "Caf\xE9 Racer", "--geometry", "100x100+250+350"});
  EXPECT_EQ(Frontmost().Title, "Caf\u00E9 Racer");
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

TEST(NoWM, NothingWithoutWindowsOrDisplay) {
  EXPECT_EQ(Frontmost(), Active{});
  std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  EXPECT_EQ(Frontmost(), Active{});
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace framehold::window
