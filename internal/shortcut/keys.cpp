#include "internal/shortcut/keys.h"

#include <algorithm>

namespace framehold::shortcut {
namespace {

// kVK_* codes of the Carbon HIToolbox event header. Letters and digits are
// physical positions on the US layout, which is why the codes look scattered.
constexpr KeyEntry keys[] = {
    {"a", 0},      {"s", 1},       {"d", 2},      {"f", 3},     {"h", 4},     {"g", 5},
    {"z", 6},      {"x", 7},       {"c", 8},      {"v", 9},     {"b", 11},    {"q", 12},
    {"w", 13},     {"e", 14},      {"r", 15},     {"y", 16},    {"t", 17},    {"1", 18},
    {"2", 19},     {"3", 20},      {"4", 21},     {"6", 22},    {"5", 23},    {"9", 25},
    {"7", 26},     {"8", 28},      {"0", 29},     {"o", 31},    {"u", 32},    {"i", 34},
    {"p", 35},     {"l", 37},      {"j", 38},     {"k", 40},    {"n", 45},    {"m", 46},
    {"f1", 122},   {"f2", 120},    {"f3", 99},    {"f4", 118},  {"f5", 96},   {"f6", 97},
    {"f7", 98},    {"f8", 100},    {"f9", 101},   {"f10", 109}, {"f11", 103}, {"f12", 111},
    {"space", 49}, {"return", 36}, {"enter", 36}, {"tab", 48},
};
static_assert(std::size(keys) == 52);

// Looked up by name: a function key is allowed alone whatever its code.
constexpr std::string_view bare[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                     "f7", "f8", "f9", "f10", "f11", "f12"};

}  // namespace

std::span<const KeyEntry> KeyTable() { return keys; }

std::optional<std::uint32_t> KeyCode(std::string_view name) {
  auto it = std::ranges::find(keys, name, &KeyEntry::name);
  if (it == std::end(keys)) return std::nullopt;
  return it->code;
}

std::optional<std::string_view> KeyName(std::uint32_t code) {
  auto it = std::ranges::find(keys, code, &KeyEntry::code);
  if (it == std::end(keys)) return std::nullopt;
  return it->name;
}

bool IsBare(std::string_view name) { return std::ranges::find(bare, name) != std::end(bare); }

}  // namespace framehold::shortcut
