// The game-name cleaner, fed any text; the input is split at its first zero
// byte into a window title and an application name. Besides not crashing:
// the cleaned text is a leading part of the trimmed input with no white space
// at either end; it is empty only when the trimmed input is, so no title of
// more than white space gives a blank name; the game name falls back to the
// application only when the title cleans to nothing; and valid UTF-8 stays
// valid, also after the 511-byte cut of the window backends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "internal/common/text.h"
#include "internal/window/window_list.h"

namespace {

using framehold::fuzz::AsText;
using framehold::fuzz::ValidUtf8;
namespace common = framehold::common;
namespace window = framehold::window;

void CheckClean(std::string_view in) {
  const std::string out = window::clean(in);
  const std::string_view trimmed = common::TrimSpace(in);
  FUZZ_CHECK(trimmed.starts_with(out));
  FUZZ_CHECK(common::TrimSpace(out) == out);
  FUZZ_CHECK(out.empty() == trimmed.empty());
  if (ValidUtf8(in)) {
    FUZZ_CHECK(ValidUtf8(out));
    FUZZ_CHECK(ValidUtf8(common::CutUtf8(in, window::kMaxText)));
  }
  // A cut happens only before one of the four separators: what was dropped
  // starts, after white space, with a dash, hyphen or bar and a blank.
  if (out.size() < trimmed.size()) {
    std::string_view rest = trimmed.substr(out.size());
    FUZZ_CHECK(rest.size() > common::TrimSpace(rest).size() || rest.starts_with(" "));
    while (!rest.empty() && common::IsSpace(common::DecodeRune(rest).value) &&
           common::DecodeRune(rest).valid) {
      rest.remove_prefix(common::DecodeRune(rest).size);
    }
    bool at_separator = false;
    for (std::string_view sep : {"\u2014 ", "\u2013 ", "- ", "| "}) {
      at_separator = at_separator || rest.starts_with(sep);
    }
    FUZZ_CHECK(at_separator);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  const std::size_t zero = text.find('\0');
  const std::string_view title = text.substr(0, zero);
  const std::string_view app = zero == std::string_view::npos ? "" : text.substr(zero + 1);
  CheckClean(title);
  CheckClean(app);

  const window::Active active{.Title = std::string(title), .App = std::string(app)};
  const std::string game = active.Game();
  const std::string clean_title = window::clean(title);
  FUZZ_CHECK(game == (clean_title.empty() ? window::clean(app) : clean_title));
  FUZZ_CHECK(game.empty() == (common::TrimSpace(title).empty() && common::TrimSpace(app).empty()));
  return 0;
}
