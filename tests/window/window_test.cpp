// The portable part of the window module: choosing the frontmost window from
// a window list, and turning titles into game names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/window/window_list.h"

namespace framehold::window {
namespace {

// Fills in all four fields. Rows about an absent layer, name or bounds build an Entry directly,
// leaving that field unset.
Entry Window(std::int32_t layer, std::string owner, std::string name, Rect bounds) {
  return {.Layer = layer, .OwnerName = owner, .Name = name, .Bounds = bounds};
}

// Lists run front to back, and the first entry whose layer is present and zero wins.
TEST(ActiveWindow, TakesTheFrontLayerZeroEntry) {
  struct Case {
    const char* what;
    std::vector<Entry> list;
    // nullopt says that no entry qualified, which differs from Active{}, the result for an entry
    // that qualified but carried nothing except its layer.
    std::optional<Active> want;
  };
  // The odd width puts the centre on a half: 100 + 801 / 2 = 500.5, expected as 500, while 50 +
  // 600 / 2 gives 350 exactly.
  const Rect r{100, 50, 801, 600};
  // Negative centres tell truncation from rounding down: -1921 + 0.5 = -1920.5 must give -1920,
  // not -1921.
  const std::vector<Case> cases = {
      {"layer 3 in front of two layer-0 windows",
       {Window(3, "Dock", "", r), Window(0, "A", "a", r), Window(0, "B", "b", r)},
       Active{"a", "A", 500, 350}},
      {"only other layers", {Window(25, "Menu", "m", r), Window(20, "Dock", "d", r)}, std::nullopt},
      {"empty list", {}, std::nullopt},
      {"entry without a layer is passed over",
       {Entry{.OwnerName = "X", .Name = "x", .Bounds = r}, Window(0, "A", "a", r)},
       Active{"a", "A", 500, 350}},
      {"no bounds: found, centre (0, 0)",
       {Entry{.Layer = 0, .OwnerName = "A", .Name = "a"}},
       Active{"a", "A", 0, 0}},
      {"no name: empty title",
       {Entry{.Layer = 0, .OwnerName = "A", .Bounds = r}},
       Active{"", "A", 500, 350}},
      {"nothing but the layer: the all-empty record", {Entry{.Layer = 0}}, Active{}},
      {"negative centre truncated toward zero",
       {Window(0, "A", "a", {-1921, 0, 1, 2})},
       Active{"a", "A", -1920, 1}},
      {"fraction dropped on both axes",
       {Window(0, "A", "a", {-10, -10, 5, 5})},
       Active{"a", "A", -7, -7}},
      {"clamped to 32 bits",
       {Window(0, "A", "a", {1e12, -1e12, 10, 10})},
       Active{"a", "A", 2147483647, -2147483648LL}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(activeWindow(c.list), c.want) << c.what;
  }
}

TEST(ActiveWindow, CutsLongTextsAtACharacterBoundary) {
  // 255 two-byte characters and one more: 512 bytes, cut to 510, never into
  // the middle of a character.
  std::string umlauts;
  // Each round appends one two-byte character. The limit of 511 bytes is odd, so a plain cut would
  // keep the first byte of character 256; dropping that byte as well leaves 510.
  for (int i = 0; i < 256; ++i) umlauts += "\xC3\xA4";
  const std::string ascii(600, 'x');
  auto a = activeWindow(std::vector<Entry>{Window(0, ascii, umlauts, {})});
  // Stops the test here on nullopt, since the lines below dereference the result.
  ASSERT_TRUE(a);
  EXPECT_EQ(a->App, std::string(511, 'x'));
  EXPECT_EQ(a->Title.size(), 510u);
  EXPECT_EQ(a->Title, umlauts.substr(0, 510));

  // Exactly at the limit nothing may be cut.
  const std::string exact(511, 'y');
  EXPECT_EQ(activeWindow(std::vector<Entry>{Window(0, exact, exact, {})})->Title, exact);
}

TEST(Game, CleansTheTitleElseTheApplicationName) {
  struct Case {
    std::string title, app, want;
  };
  // A separator needs a plain space on both sides, so Hollow-Deep stays whole. Kind matters before
  // position: in the Quest row the em dash is cut although an en dash comes earlier. Trimming runs
  // first, which strips the space after a final dash and keeps that dash, and runs again on the
  // piece left by the cut. The application name is used only when the trimmed title is empty, and
  // is cleaned the same way.
  const std::vector<Case> cases = {
      {"Starfall Odyssey \u2014 Main Menu", "Starfall", "Starfall Odyssey"},
      {"Quest \u2013 Part 1 \u2014 Night", "Quest", "Quest \u2013 Part 1"},
      {"Tower Run | Season 2 - beta", "Tower", "Tower Run | Season 2"},
      {"A \u2014 B \u2014 C", "X", "A"},
      {"Space  \u2014  Cadet", "X", "Space"},
      {"Hollow-Deep", "Hollow", "Hollow-Deep"},
      {"Retro Racer \u2014 ", "Retro", "Retro Racer \u2014"},
      {"\u2014 Intro", "X", "\u2014 Intro"},
      {" - ", "Fallback", "-"},
      {"   ", "  Chess  ", "Chess"},
      {"", "Mahjong - Deluxe", "Mahjong"},
      {"", "", ""},
      // Unicode white space around the title and around the cut piece.
      {"\u00A0\t Game \u0085| x\n", "X", "Game \u0085| x"},
      {"\u3000Lone Wolf\u2003 | Menu", "X", "Lone Wolf"},
  };
  for (const Case& c : cases) {
    Active a{.Title = c.title, .App = c.app};
    EXPECT_EQ(a.Game(), c.want) << "title " << c.title << ", app " << c.app;
  }
}

}  // namespace
}  // namespace framehold::window
