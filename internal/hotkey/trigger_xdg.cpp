/*
 * Builds the portal's trigger text from a key code and modifiers, and compares such a text with
 * one a desktop wrote. Building looks the code up in a constant table and puts the modifiers
 * before the keysym in a set order. Comparing splits both texts at "+", folds case and aliases,
 * and puts the sorted modifiers before the key, so plain list equality decides. No state is kept
 * between calls.
 */
#include "internal/hotkey/trigger_xdg.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

#include "internal/shortcut/shortcut.h"

namespace framehold::hotkey {
namespace {

struct Name {
  std::uint32_t code;  // kVK_* of the Carbon HIToolbox event header
  std::string_view keysym;
};

// The same keys as keysym_x11.cpp, by XKB name.
constexpr Name kNames[] = {
    {0, "a"},        {1, "s"},          {2, "d"},
    {3, "f"},        {4, "h"},          {5, "g"},
    {6, "z"},        {7, "x"},          {8, "c"},
    {9, "v"},        {11, "b"},         {12, "q"},
    {13, "w"},       {14, "e"},         {15, "r"},
    {16, "y"},       {17, "t"},         {18, "1"},
    {19, "2"},       {20, "3"},         {21, "4"},
    {22, "6"},       {23, "5"},         {24, "equal"},
    {25, "9"},       {26, "7"},         {27, "minus"},
    {28, "8"},       {29, "0"},         {30, "bracketright"},
    {31, "o"},       {32, "u"},         {33, "bracketleft"},
    {34, "i"},       {35, "p"},         {36, "Return"},
    {37, "l"},       {38, "j"},         {39, "apostrophe"},
    {40, "k"},       {41, "semicolon"}, {42, "backslash"},
    {43, "comma"},   {44, "slash"},     {45, "n"},
    {46, "m"},       {47, "period"},    {48, "Tab"},
    {49, "space"},   {50, "grave"},     {51, "BackSpace"},
    {53, "Escape"},  {96, "F5"},        {97, "F6"},
    {98, "F7"},      {99, "F3"},        {100, "F8"},
    {101, "F9"},     {103, "F11"},      {105, "F13"},
    {107, "F14"},    {109, "F10"},      {111, "F12"},
    {113, "F15"},    {115, "Home"},     {116, "Prior"},
    {117, "Delete"}, {118, "F4"},       {119, "End"},
    {120, "F2"},     {121, "Next"},     {122, "F1"},
    {123, "Left"},   {124, "Right"},    {125, "Down"},
    {126, "Up"},
};

std::string Lower(std::string_view s) {
  std::string out;
  // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte can be.
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A modifier's one name, or empty for a key.
std::string_view ModifierName(std::string_view lower) {
  // The names returned are literals, so the view stays valid after the caller's lowered part is
  // gone.
  if (lower == "ctrl" || lower == "control" || lower == "primary") return "ctrl";
  if (lower == "alt" || lower == "mod1") return "alt";
  if (lower == "shift") return "shift";
  if (lower == "logo" || lower == "super" || lower == "meta" || lower == "mod4") return "logo";
  return {};
}

// Sorted modifier names, then the key, all lower case.
std::vector<std::string> Parts(std::string_view text) {
  std::vector<std::string> mods;
  std::string key;
  std::size_t start = 0;
  // The bound includes size() so that a text ending in "+" gets one last, empty part, which is
  // skipped below.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    // A "+" as the key itself: "Ctrl++".
    if (end == start && end < text.size()) {
      // In "Ctrl++" the second part starts at 5, right on a "+", so the key becomes "plus", the
      // same as for "Ctrl+plus".
      key = "plus";
      start = end + 1;
      continue;
    }
    std::string part = Lower(text.substr(start, end - start));
    std::string_view mod = ModifierName(part);
    if (!mod.empty()) {
      mods.emplace_back(mod);
    } else if (!part.empty()) {
      // The table says Prior and Next, so "Page_Up" from a desktop has to become "prior" to match.
      // A later key part replaces an earlier one.
      key = part == "page_up" ? "prior" : part == "page_down" ? "next" : part;
    }
    start = end + 1;
  }
  // Sorted before the key is added, so the key stays last: "Shift+Ctrl+S" and "CTRL+SHIFT+s" both
  // give ctrl, shift, s.
  std::ranges::sort(mods);
  mods.push_back(key);
  return mods;
}

}  // namespace

std::string_view KeysymName(std::uint32_t key) {
  auto it = std::ranges::find(kNames, key, &Name::code);
  return it == std::end(kNames) ? std::string_view() : it->keysym;
}

std::string XdgTrigger(std::span<const std::uint32_t> modifiers, std::uint32_t key) {
  const std::string_view keysym = KeysymName(key);
  if (keysym.empty()) return {};
  std::string out;
  // The order of the canonical text: ctrl, alt, shift, cmd.
  constexpr std::pair<std::uint32_t, std::string_view> kOrder[] = {{shortcut::kCtrl, "CTRL"},
                                                                   {shortcut::kAlt, "ALT"},
                                                                   {shortcut::kShift, "SHIFT"},
                                                                   {shortcut::kCmd, "LOGO"}};
  // Walking this table instead of the caller's list fixes the order and writes a repeated modifier
  // once: shift, ctrl and key 1 give "CTRL+SHIFT+s".
  for (const auto& [code, name] : kOrder) {
    if (std::ranges::find(modifiers, code) != modifiers.end()) {
      out += name;
      out += '+';
    }
  }
  out += keysym;
  return out;
}

bool SameTrigger(std::string_view described, std::string_view xdg) {
  return Parts(described) == Parts(xdg);
}

}  // namespace framehold::hotkey
