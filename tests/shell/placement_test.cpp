// PlaceWindow on a table of panels and monitor layouts: the window hangs
// below a click in the upper half of its monitor and stands above one in the
// lower half, centred on the click, and never leaves the work area.
#include <gtest/gtest.h>

#include "internal/shell/status_icon.h"

namespace framehold::shell {
namespace {

struct Case {
  const char* name;
  Point click;
  Rect monitor;
  Rect workArea;
  int width;
  int height;
  int gap;
  Rect want;
};

constexpr Rect kFullHD{0, 0, 1920, 1080};
constexpr Rect kTopPanel{0, 28, 1920, 1052};           // a 28-pixel panel along the top
constexpr Rect kBottomPanel{0, 0, 1920, 1052};         // the same along the bottom
constexpr Rect kLeftMonitor{-1280, -200, 1280, 1024};  // left of and above the primary
constexpr Rect kLeftWork{-1280, -176, 1280, 1000};

const Case kCases[] = {
    {"top centre, below the panel",
     {960, 14},
     kFullHD,
     kTopPanel,
     380,
     560,
     8,
     {770, 28, 380, 560}},
    {"top centre, no strut", {960, 14}, kFullHD, kFullHD, 380, 560, 8, {770, 22, 380, 560}},
    {"top left corner", {5, 10}, kFullHD, kFullHD, 380, 560, 8, {0, 18, 380, 560}},
    {"top right corner", {1915, 10}, kFullHD, kTopPanel, 380, 560, 8, {1540, 28, 380, 560}},
    {"bottom centre, no strut", {960, 1065}, kFullHD, kFullHD, 380, 560, 8, {770, 497, 380, 560}},
    {"bottom right, pushed up out of the panel",
     {1915, 1075},
     kFullHD,
     kBottomPanel,
     380,
     560,
     8,
     {1540, 492, 380, 560}},
    {"bottom left corner", {2, 1079}, kFullHD, kFullHD, 380, 560, 8, {0, 511, 380, 560}},
    {"left panel, upper half",
     {10, 300},
     kFullHD,
     {40, 0, 1880, 1080},
     380,
     560,
     8,
     {40, 308, 380, 560}},
    {"right panel, lower half",
     {1910, 900},
     kFullHD,
     {0, 0, 1880, 1080},
     380,
     560,
     8,
     {1500, 332, 380, 560}},
    {"last row of the upper half", {960, 539}, kFullHD, kFullHD, 380, 560, 8, {770, 520, 380, 560}},
    {"first row of the lower half", {960, 540}, kFullHD, kFullHD, 380, 560, 8, {770, 0, 380, 560}},
    {"negative monitor, top left",
     {-1275, -195},
     kLeftMonitor,
     kLeftWork,
     380,
     560,
     8,
     {-1280, -176, 380, 560}},
    {"negative monitor, bottom right",
     {-5, 820},
     kLeftMonitor,
     kLeftWork,
     380,
     560,
     8,
     {-380, 252, 380, 560}},
    {"negative monitor, centre of the upper half",
     {-640, 100},
     kLeftMonitor,
     kLeftWork,
     380,
     560,
     8,
     {-830, 108, 380, 560}},
    // The half is judged on the click's own monitor: y = 400 is in the upper
    // half of the primary but in the lower half of one that spans -200..824.
    {"negative monitor, lower half above y = 0 of the primary",
     {-640, 400},
     kLeftMonitor,
     kLeftWork,
     380,
     560,
     8,
     {-830, -168, 380, 560}},
    {"window larger than the work area",
     {150, 10},
     {0, 0, 300, 400},
     {0, 20, 300, 380},
     380,
     560,
     8,
     {0, 20, 380, 560}},
    {"window larger than the work area, bottom click",
     {290, 395},
     {0, 0, 300, 400},
     {0, 0, 300, 380},
     380,
     560,
     8,
     {0, 0, 380, 560}},
    {"zero gap", {960, 1079}, kFullHD, kFullHD, 380, 560, 0, {770, 519, 380, 560}},
};

TEST(PlaceWindow, Table) {
  for (const Case& c : kCases) {
    const Rect got = PlaceWindow(c.click, c.monitor, c.workArea, c.width, c.height, c.gap);
    EXPECT_EQ(got.x, c.want.x) << c.name;
    EXPECT_EQ(got.y, c.want.y) << c.name;
    EXPECT_EQ(got.width, c.want.width) << c.name;
    EXPECT_EQ(got.height, c.want.height) << c.name;
  }
}

}  // namespace
}  // namespace framehold::shell
