#include "internal/shortcut/shortcut.h"

#include <algorithm>
#include <array>
#include <utility>

#include "internal/common/text.h"
#include "internal/shortcut/keys.h"

namespace framehold::shortcut {
namespace {

struct Alias {
  std::string_view alias;
  std::string_view name;
};

// Every spelling a user may type for a modifier, mapped to the one name that
// canonical text uses. None of these is a key name.
constexpr Alias canonical[] = {
    {"cmd", "cmd"},    {"command", "cmd"}, {"meta", "cmd"},     {"super", "cmd"},
    {"win", "cmd"},    {"ctrl", "ctrl"},   {"control", "ctrl"}, {"alt", "alt"},
    {"option", "alt"}, {"opt", "alt"},     {"shift", "shift"},
};

// Canonical text lists modifiers in this order, whatever the input's order.
constexpr std::array<std::string_view, 4> kOrder = {"ctrl", "alt", "shift", "cmd"};

// The canonical modifier name of an alias, or "" when the part is no alias.
std::string_view canonicalName(std::string_view part) {
  auto it = std::ranges::find(canonical, part, &Alias::alias);
  return it == std::end(canonical) ? std::string_view{} : it->name;
}

// The code of a canonical modifier name; false for anything else.
std::pair<std::uint32_t, bool> modifier(std::string_view name) {
  if (name == "ctrl") return {kCtrl, true};
  if (name == "alt") return {kAlt, true};
  if (name == "shift") return {kShift, true};
  if (name == "cmd") return {kCmd, true};
  return {0, false};
}

// Trims and lower-cases the text, splits it at every "+" and trims each
// part; parts left empty are dropped. Blanks inside a part stay, so "ctrl s"
// is one (unknown) key rather than two.
std::vector<std::string> splitParts(std::string_view text) {
  std::string lower = common::ToLower(common::TrimSpace(text));
  std::vector<std::string> parts;
  std::string_view rest = lower;
  while (true) {
    std::size_t plus = rest.find('+');
    std::string_view part = common::TrimSpace(rest.substr(0, plus));
    if (!part.empty()) parts.emplace_back(part);
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  return parts;
}

}  // namespace

std::string Format(std::string_view text) {
  std::array<bool, kOrder.size()> present{};
  std::string key;
  for (const std::string& part : splitParts(text)) {
    std::string_view name = canonicalName(part);
    if (name.empty()) {
      key = part;  // the last key wins
      continue;
    }
    present[static_cast<std::size_t>(std::ranges::find(kOrder, name) - kOrder.begin())] = true;
  }
  std::string out;
  auto append = [&out](std::string_view s) {
    if (!out.empty()) out += '+';
    out += s;
  };
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (present[i]) append(kOrder[i]);
  }
  if (!key.empty()) append(key);
  return out;
}

common::Result<Shortcut> Parse(std::string_view text) {
  if (common::TrimSpace(text).empty()) return common::Fail("no shortcut given");
  Shortcut out;
  out.Text = Format(text);

  std::string key;
  bool has_key = false;
  for (const std::string& part : splitParts(text)) {
    auto [code, ok] = modifier(canonicalName(part));
    if (ok) {
      if (std::ranges::find(out.Modifiers, code) == out.Modifiers.end()) {
        out.Modifiers.push_back(code);
      }
      continue;
    }
    if (has_key) {
      return common::Fail("a shortcut takes one key, got " + common::Quote(key) + " and " +
                          common::Quote(part));
    }
    key = part;
    has_key = true;
  }
  if (!has_key) return common::Fail("no key in " + common::Quote(text));

  std::optional<std::uint32_t> code = KeyCode(key);
  if (!code) return common::Fail("unknown key " + common::Quote(key));
  if (out.Modifiers.empty() && !IsBare(key)) {
    return common::Fail(common::Quote(text) +
                        " needs a modifier: only function keys work on their own");
  }
  out.Key = *code;
  return out;
}

}  // namespace framehold::shortcut
