/*
 * Tests turning a typed shortcut such as "Ctrl + Shift + S" into modifiers, a key code and a
 * canonical text. Parse splits at the plus signs, trims and lower-cases the parts, folds modifier
 * aliases and checks the key against the table in keys.h. Format produces the same canonical text
 * but accepts unknown or missing keys. The round-trip test ties the two together over the whole
 * key table, and the last test pins the table itself.
 */
#include "internal/shortcut/shortcut.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/shortcut/keys.h"

namespace framehold::shortcut {
namespace {

// One accepted input with its expected result. The text names modifiers in the fixed order ctrl,
// alt, shift, cmd; the list keeps the order of the input, without repeats. "Command+Meta+Win+S"
// has three aliases of one modifier, so both hold cmd once.
struct ParseOk {
  std::string input;
  std::string text;
  std::vector<std::uint32_t> modifiers;
  std::uint32_t key;
};

TEST(Parse, Accepts) {
  // Key code 0 is a real key, "a", so zero cannot serve as a mark for no key. "enter" and "return"
  // share code 36 but each keeps its own spelling in the text. An empty part, as in "ctrl+ +s", is
  // skipped.
  const ParseOk cases[] = {
      {"F11", "f11", {}, 103},
      {"Ctrl + Shift + S", "ctrl+shift+s", {kCtrl, kShift}, 1},
      {" \t Ctrl + Shift + S \n", "ctrl+shift+s", {kCtrl, kShift}, 1},
      // Canonical order in the text, input order in the list.
      {"cmd+shift+s", "shift+cmd+s", {kCmd, kShift}, 1},
      {"Command+Meta+Win+S", "cmd+s", {kCmd}, 1},
      {"ctrl+control+s", "ctrl+s", {kCtrl}, 1},
      {"option+a", "alt+a", {kAlt}, 0},
      {"opt+super+b", "alt+cmd+b", {kAlt, kCmd}, 11},
      {"ctrl+enter", "ctrl+enter", {kCtrl}, 36},
      {"ctrl+return", "ctrl+return", {kCtrl}, 36},
      {"shift+f1", "shift+f1", {kShift}, 122},
      {"ctrl+ +s", "ctrl+s", {kCtrl}, 1},
      {"alt+6", "alt+6", {kAlt}, 22},
      {"alt+5", "alt+5", {kAlt}, 23},
      {"ctrl+alt+shift+cmd+space", "ctrl+alt+shift+cmd+space", {kCtrl, kAlt, kShift, kCmd}, 49},
      {"S+CTRL", "ctrl+s", {kCtrl}, 1},  // the key may come first
      {"ctrl+tab", "ctrl+tab", {kCtrl}, 48},
      {"f12", "f12", {}, 111},
      // Unicode white space around the text and the parts.
      {"\u3000ctrl\u00a0+\u2028s\u0085", "ctrl+s", {kCtrl}, 1},
      // Kelvin sign lower-cases to "k".
      {"ctrl+\u212a", "ctrl+k", {kCtrl}, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = Parse(c.input);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(got->Text, c.text);
    EXPECT_EQ(got->Modifiers, c.modifiers);
    EXPECT_EQ(got->Key, c.key);
  }
}

TEST(Parse, Rejects) {
  // The messages also fix the order of the checks. "ctrl+foo+bar" is refused for its two keys
  // before either is looked up, and "foo" alone is unknown before it lacks a modifier. The
  // messages about a missing key or modifier quote the input as typed, with its spaces and case;
  // the others quote the trimmed, lower-cased part.
  const std::pair<std::string, std::string> cases[] = {
      {"", "no shortcut given"},
      {" \t\n\u00a0\u3000", "no shortcut given"},
      {"cmd+", "no key in \"cmd+\""},
      {"ctrl+shift", "no key in \"ctrl+shift\""},
      {"+", "no key in \"+\""},
      {"ctrl++", "no key in \"ctrl++\""},
      {" Ctrl+Shift ", "no key in \" Ctrl+Shift \""},
      {"s", "\"s\" needs a modifier: only function keys work on their own"},
      {" S\t", "\" S\\t\" needs a modifier: only function keys work on their own"},
      {"space", "\"space\" needs a modifier: only function keys work on their own"},
      {"tab", "\"tab\" needs a modifier: only function keys work on their own"},
      {"return", "\"return\" needs a modifier: only function keys work on their own"},
      {"enter", "\"enter\" needs a modifier: only function keys work on their own"},
      {"ctrl+A+B", "a shortcut takes one key, got \"a\" and \"b\""},
      {"ctrl+foo", "unknown key \"foo\""},
      {"foo", "unknown key \"foo\""},
      {"ctrl+foo+bar", "a shortcut takes one key, got \"foo\" and \"bar\""},
      {"ctrl+esc", "unknown key \"esc\""},
      {"ctrl+f13", "unknown key \"f13\""},
      {"ctrl+left", "unknown key \"left\""},
      {"ctrl s", "unknown key \"ctrl s\""},
      {"ctrl+kp_enter", "unknown key \"kp_enter\""},
      {"ctrl+\"x\\", "unknown key \"\\\"x\\\\\""},
      {"ctrl+\x01", "unknown key \"\\x01\""},
      {"ctrl+\xff", "unknown key \"\xef\xbf\xbd\""},  // invalid UTF-8 lower-cases to U+FFFD
      {"ctrl+é", "unknown key \"é\""},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    auto got = Parse(input);
    ASSERT_FALSE(got.has_value()) << got->Text;
    EXPECT_EQ(got.error().Text(), message);
  }
}

TEST(Format, Canonicalises) {
  // Format never fails. With two keys the last one wins, so "a+b" gives "b", and with no key the
  // modifiers stand alone.
  const std::pair<std::string, std::string> cases[] = {
      {"a+b", "b"},
      {"cmd+", "cmd"},
      {"", ""},
      {"  ", ""},
      {"+", ""},
      {"Shift+Ctrl+X", "ctrl+shift+x"},
      {"win+opt+control+shift+q", "ctrl+alt+shift+cmd+q"},
      {"shift+shift", "shift"},
      {"ctrl+foo", "ctrl+foo"},  // keys are not checked here
      {"ctrl s", "ctrl s"},
      {"F11", "f11"},
  };
  for (const auto& [input, want] : cases) {
    EXPECT_EQ(Format(input), want) << input;
  }
}

// Every key with every modifier subset, in reversed input order: the canonical
// text is a fixed point of Format, and parsing it again gives the same
// combination with the modifiers now in canonical order.
TEST(Parse, CanonicalTextRoundTrips) {
  const std::string names[] = {"ctrl", "alt", "shift", "cmd"};
  const std::uint32_t codes[] = {kCtrl, kAlt, kShift, kCmd};
  for (const auto& entry : KeyTable()) {
    // Each bit of the mask picks one modifier, so 0 is the key alone and 15 has all four.
    for (unsigned mask = 0; mask < 16; ++mask) {
      std::string input(entry.name);
      std::vector<std::uint32_t> canonical_order;
      for (std::size_t i = 0; i < 4; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        // Prepending reverses the order: mask 5 with key "s" gives "ctrl+s", then "shift+ctrl+s",
        // while canonical_order gets ctrl, then shift.
        input = names[i] + "+" + input;
        canonical_order.push_back(codes[i]);
      }
      auto first = Parse(input);
      // Without a modifier only bare keys parse, so the other keys must fail here and have nothing
      // to round-trip.
      if (mask == 0 && !IsBare(entry.name)) {
        EXPECT_FALSE(first.has_value()) << input;
        continue;
      }
      ASSERT_TRUE(first.has_value()) << input << ": " << first.error().Text();
      EXPECT_EQ(Format(first->Text), first->Text);
      EXPECT_TRUE(first->Text.ends_with(entry.name));
      auto again = Parse(first->Text);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(again->Text, first->Text);
      // The second parse reads canonical text, so its input order is the canonical one and the
      // lists can be compared directly.
      EXPECT_EQ(again->Modifiers, canonical_order) << input;
      EXPECT_EQ(again->Key, first->Key);
      // The first parse kept the reversed order, so only the members are compared.
      EXPECT_EQ(std::set(first->Modifiers.begin(), first->Modifiers.end()),
                std::set(canonical_order.begin(), canonical_order.end()));
    }
  }
}

TEST(Keys, Table) {
  auto table = KeyTable();
  // 26 letters, 10 digits, f1 to f12, and return, enter, tab and space.
  ASSERT_EQ(table.size(), 52u);
  std::set<std::string_view> names;
  std::set<std::uint32_t> codes;
  for (const auto& e : table) {
    names.insert(e.name);
    codes.insert(e.code);
    EXPECT_LT(e.code, 128u) << e.name;
  }
  EXPECT_EQ(names.size(), 52u);
  EXPECT_EQ(codes.size(), 51u);  // "return" and "enter" share 36
  for (char c = 'a'; c <= 'z'; ++c) EXPECT_TRUE(names.contains(std::string(1, c))) << c;
  for (char c = '0'; c <= '9'; ++c) EXPECT_TRUE(names.contains(std::string(1, c))) << c;

  const std::pair<std::string_view, std::uint32_t> telling[] = {
      {"a", 0},    {"s", 1},       {"b", 11},     {"1", 18},    {"5", 23},     {"6", 22},
      {"0", 29},   {"return", 36}, {"enter", 36}, {"tab", 48},  {"space", 49}, {"f1", 122},
      {"f2", 120}, {"f3", 99},     {"f4", 118},   {"f5", 96},   {"f6", 97},    {"f7", 98},
      {"f8", 100}, {"f9", 101},    {"f10", 109},  {"f11", 103}, {"f12", 111},
  };
  for (const auto& [name, code] : telling) EXPECT_EQ(KeyCode(name), code) << name;
  // Two names have code 36; the lookup by code must settle on "return".
  EXPECT_EQ(KeyName(36), "return");
  // No table entry has code 10.
  EXPECT_EQ(KeyName(10), std::nullopt);

  // No modifier word may also be a key name, or "ctrl+shift" would no longer be refused for having
  // no key.
  for (std::string_view alias : {"cmd", "command", "meta", "super", "win", "ctrl", "control", "alt",
                                 "option", "opt", "shift"}) {
    EXPECT_FALSE(KeyCode(alias).has_value()) << alias;
  }
  int bare = 0;
  for (const auto& e : table) bare += IsBare(e.name) ? 1 : 0;
  // The twelve are the function keys, the only ones Parse accepts without a modifier.
  EXPECT_EQ(bare, 12);
}

}  // namespace
}  // namespace framehold::shortcut
