// The shortcut grammar, fed any text. Besides not crashing: a text that
// parses gives a canonical text that parses again to the same record (same
// text, key and set of modifiers), Format agrees with it and is idempotent,
// and a refused text gets one of the five messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "internal/shortcut/shortcut.h"

namespace {

using framehold::fuzz::AsText;
namespace shortcut = framehold::shortcut;

bool KnownMessage(const std::string& text) {
  return text == "no shortcut given" || text.starts_with("a shortcut takes one key, got \"") ||
         text.starts_with("no key in \"") || text.starts_with("unknown key \"") ||
         text.ends_with("\" needs a modifier: only function keys work on their own");
}

std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  const std::string formatted = shortcut::Format(text);
  FUZZ_CHECK(shortcut::Format(formatted) == formatted);

  auto parsed = shortcut::Parse(text);
  if (!parsed) {
    FUZZ_CHECK(KnownMessage(parsed.error().Text()));
    return 0;
  }
  FUZZ_CHECK(parsed->Text == formatted);
  auto again = shortcut::Parse(parsed->Text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->Text == parsed->Text);
  FUZZ_CHECK(again->Key == parsed->Key);
  FUZZ_CHECK(Sorted(again->Modifiers) == Sorted(parsed->Modifiers));
  // Each modifier once.
  auto mods = Sorted(parsed->Modifiers);
  FUZZ_CHECK(std::adjacent_find(mods.begin(), mods.end()) == mods.end());
  return 0;
}
