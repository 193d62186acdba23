// Screen on a real X server. The X11 suite runs with four monitors (see
// CMakeLists.txt), each covered by a window painting a known pattern:
//   P   800x600 at root (200, 300), the primary: global (0, 0)-(800, 600)
//   TOP 640x300 at root (200, 0):                global (0, -300)-(640, 0)
//   R   400x600 at root (1000, 300):             global (800, 0)-(1200, 600)
//   L   200x400 at root (0, 300):                global (-200, 0)-(0, 400)
// The Edge suite has a monitor that reaches past the root window's edge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/capture/capture.h"
#include "tests/capture/decode.h"
#include "tests/x11/pattern.h"
#include "tests/x11/testwin_client.h"

namespace framehold::capture {
namespace {

using testx11::TestWindow;

struct Monitor {
  int root_x, root_y;
  std::uint32_t w, h;
  unsigned seed;
  Bounds global;
};

const Monitor kMonitors[] = {
    {200, 300, 800, 600, 1, {0, 0, 800, 600}},
    {200, 0, 640, 300, 2, {0, -300, 640, 0}},
    {1000, 300, 400, 600, 3, {800, 0, 1200, 600}},
    {0, 300, 200, 400, 4, {-200, 0, 0, 400}},
};

std::string Geometry(std::uint32_t w, std::uint32_t h, int x, int y) {
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

// Pattern windows over every monitor, without a window manager's frames.
class X11 : public testing::Test {
 protected:
  void SetUp() override {
    for (const Monitor& m : kMonitors) {
      windows_.push_back(std::make_unique<TestWindow>(
          std::vector<std::string>{"--override", "--pattern", std::to_string(m.seed), "--geometry",
                                   Geometry(m.w, m.h, m.root_x, m.root_y)}));
    }
  }
  std::vector<std::unique_ptr<TestWindow>> windows_;
};

// Checks a shot against the pattern that `seed` paints over a w x h area,
// with the rows from `visible_h` on and columns from `visible_w` on black.
void ExpectPattern(const common::Result<Shot>& shot, std::uint32_t w, std::uint32_t h,
                   unsigned seed, std::uint32_t visible_w, std::uint32_t visible_h) {
  ASSERT_TRUE(shot) << shot.error().Text();
  EXPECT_EQ(shot->Width, w);
  EXPECT_EQ(shot->Height, h);
  auto d = testcapture::Decode(shot->PNG);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.width, w);
  ASSERT_EQ(d.height, h);
  std::size_t wrong = 0;
  std::string first;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      testx11::RGB want{0, 0, 0};
      if (x < visible_w && y < visible_h) want = testx11::PatternPixel(x, y, seed);
      const std::uint8_t* got = &d.rgb[(std::size_t{y} * w + x) * 3];
      if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
        if (wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "first wrong pixel at " << first;
}

TEST_F(X11, ListsMonitorsPrimaryFirstInTheGlobalSpace) {
  auto displays = OpenDisplays();
  ASSERT_EQ(displays->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(displays->BoundsOf(i), kMonitors[i].global) << "display " << i;
  }
}

TEST_F(X11, CapturesTheMonitorUnderThePointPixelForPixel) {
  struct Case {
    std::int64_t x, y;
    int monitor;
  };
  const Case cases[] = {
      {400, 300, 0},
      {0, 0, 0},
      {639, -1, 1},
      {0, -300, 1},
      {800, 0, 2},
      {1199, 599, 2},
      {-200, 0, 3},
      {-1, 399, 3},
      {700, -100, 0},  // right of TOP, above R: on no
                       // monitor
      {-1, 400, 0},    // just below L
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.x << "," << c.y);
    const Monitor& m = kMonitors[c.monitor];
    ExpectPattern(Screen(c.x, c.y), m.w, m.h, m.seed, m.w, m.h);
  }
}

TEST_F(X11, CapturesFromSeveralThreadsAtOnce) {
  std::vector<common::Result<Shot>> shots(8, common::Fail("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    threads.emplace_back([&shots, i] {
      const Bounds& b = kMonitors[i % 4].global;
      shots[i] = Screen(b.MinX, b.MinY);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const Monitor& m = kMonitors[i % 4];
    ExpectPattern(shots[i], m.w, m.h, m.seed, m.w, m.h);
  }
}

TEST_F(X11, NoDisplayWithoutAServer) {
  std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  auto shot = Screen(0, 0);
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().Text(), "no active display");
}

// A monitor at root (1200, 800), 400x300, on a 1400x900 root: only its
// top-left 200x100 lies on the root; the rest comes back black.
TEST(Edge, MonitorPastTheRootsEdge) {
  TestWindow w({"--override", "--pattern", "9", "--geometry", "400x300+1200+800"});
  ExpectPattern(Screen(1000, 500), 400, 300, 9, 200, 100);
}

}  // namespace
}  // namespace framehold::capture
