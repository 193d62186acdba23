// The decoders of the service's replies, fed any bytes. Besides not crashing:
// the scanner finds the same end whichever way the bytes arrive, and the
// message of an error reply, once made fit to show, is valid UTF-8 of at most
// a bounded length with nothing in it that steers a terminal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "internal/api/decode.h"
#include "internal/api/json_scan.h"
#include "internal/common/json_text.h"
#include "internal/common/text.h"

namespace {

using framehold::fuzz::AsText;
using framehold::fuzz::ValidUtf8;
namespace api = framehold::api;
namespace common = framehold::common;

// What Visible leaves unescaped: no C0 or C1 control, no DEL, no line or
// paragraph separator, no bidirectional control.
bool Tame(std::string_view s) {
  while (!s.empty()) {
    const common::Rune r = common::DecodeRune(s);
    if (!r.valid) return false;
    const char32_t c = r.value;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C ||
        c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069)) {
      return false;
    }
    s.remove_prefix(r.size);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = AsText(data, size);

  (void)api::DecodeUploadResult(body);
  (void)api::DecodeUsageInfo(body);
  if (auto hashes = api::DecodeHashList(body)) {
    for (const std::string& h : *hashes) FUZZ_CHECK(ValidUtf8(h));
  }

  const std::string message = api::ErrorMessage(body);
  FUZZ_CHECK(ValidUtf8(message));
  const std::string shown = common::OutsideText(message);
  FUZZ_CHECK(Tame(shown));
  // 512 bytes and "…", each byte escaped as at most six ("\u202e").
  FUZZ_CHECK(shown.size() <= 6 * (common::kMaxOutsideText + 3));
  FUZZ_CHECK(Tame(common::Visible(body)));

  // Repairing is done once: a repaired text needs nothing more.
  std::string storage;
  const std::string_view repaired = common::RepairJson(body, storage);
  FUZZ_CHECK(ValidUtf8(repaired));
  std::string again_storage;
  FUZZ_CHECK(common::RepairJson(repaired, again_storage).data() == repaired.data());

  // The scanner's verdict does not depend on how the body is cut into chunks.
  api::FirstValueScanner whole;
  const bool whole_done = whole.Feed(body);
  api::FirstValueScanner split;
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  bool split_done = split.Feed(body.substr(0, cut));
  if (!split_done) split_done = split.Feed(body.substr(cut));
  FUZZ_CHECK(whole_done == split_done);
  return 0;
}
