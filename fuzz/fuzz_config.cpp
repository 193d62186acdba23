// The reader of config.json, fed any bytes. Besides not crashing: a record
// that reads is written and read back to the same settings, the written text
// is valid UTF-8, and a syntax error never shows the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "internal/config/file_format.h"

namespace {

using framehold::fuzz::AsText;
using framehold::fuzz::ValidUtf8;
namespace config = framehold::config;

// Only these shapes of error text exist; none copies the file's content
// except a member's key, which is quoted and therefore escaped.
bool KnownError(std::string_view text) {
  constexpr std::string_view kName = "config.json: ";
  if (!text.starts_with(kName)) return false;
  text.remove_prefix(kName.size());
  return text.starts_with("parse error at line ") || text.starts_with("the file holds ") ||
         text.starts_with("member \"") || text == "cannot read the JSON value";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  auto cfg = config::DecodeFile(text, "config.json");
  if (!cfg) {
    FUZZ_CHECK(KnownError(cfg.error().Text()));
    if (cfg.error().Text().find("parse error at line ") != std::string::npos) {
      // Position and kind only: nothing but ASCII letters, digits, blanks and
      // the punctuation of the reader's fixed descriptions.
      for (char c : cfg.error().Text()) {
        FUZZ_CHECK(c >= 0x20 && c < 0x7F);
      }
    }
    return 0;
  }
  FUZZ_CHECK(ValidUtf8(cfg->Shortcut));
  FUZZ_CHECK(ValidUtf8(cfg->APIKey));

  const std::string written = config::EncodeFile(*cfg);
  FUZZ_CHECK(ValidUtf8(written));
  // The key never changes what is written.
  config::Config keyless = *cfg;
  keyless.APIKey.clear();
  FUZZ_CHECK(written == config::EncodeFile(keyless));
  auto back = config::DecodeFile(written, "config.json");
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->Shortcut == cfg->Shortcut);
  FUZZ_CHECK(back->APIKey.empty());
  FUZZ_CHECK(back->CaptureSound == cfg->CaptureSound);
  FUZZ_CHECK(back->Notifications == cfg->Notifications);
  FUZZ_CHECK(back->SteamNames == cfg->SteamNames);
  return 0;
}
