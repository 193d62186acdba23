// Decoding of the service's JSON replies. One JSON value is taken from the
// start of the body and anything after it is ignored. Members are matched to
// the record's keys exactly, else without regard to letter case; unknown
// members are ignored; null or a missing member leaves the zero value.
// Integers refuse fractions, exponents and values beyond 64 bits; texts refuse
// every other type; a body that is not an object (or null) is refused. Bytes
// that are not UTF-8 and lone surrogate escapes read as U+FFFD; a syntax
// error is described by its position and kind, without quoting the body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/api/client.h"
#include "internal/common/error.h"

namespace framehold::api {

common::Result<UploadResult> DecodeUploadResult(std::string_view body);
common::Result<UsageInfo> DecodeUsageInfo(std::string_view body);
// The list under "hashes", as sent (duplicates included).
common::Result<std::vector<std::string>> DecodeHashList(std::string_view body);

// The text member "message" of an error reply; empty when the body is not a
// JSON object or its "message" is missing or not a text. Keys match exactly.
// Returned as sent (repaired to UTF-8 as above): the caller makes it fit to
// show.
std::string ErrorMessage(std::string_view body);

}  // namespace framehold::api
