// The text of config.json: what Save writes, byte for byte, and what Load
// accepts (any JSON layout).
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.h"
#include "internal/config/config.h"

namespace framehold::config {

// "{}\n" for an empty shortcut and default feedback settings, else the
// members that differ from the defaults, in this order:
//   {
//     "shortcut": "ctrl+shift+s",
//     "capture_sound": false,
//     "notify": "all",
//     "steam_names": false,
//     "keep_unsent": true,
//     "outbox_max_bytes": 536870912,
//     "outbox_max_entries": 200
//   }
// Leaving defaults out keeps the file of a user who never touched them as it
// always was, and lets a later default reach them. Strings are written
// with < > & U+2028 U+2029 escaped as \u003c \u003e \u0026 \u2028 \u2029, so
// the file can be pasted into HTML or JavaScript safely. Other non-ASCII
// characters stay UTF-8; bytes that are not UTF-8 become U+FFFD. The API key
// is never part of it.
std::string EncodeFile(const Config& cfg);

// Reads the first JSON value of text into a new Config. Members match a field
// by key exactly or, failing that, without regard to letter case; the later
// of two members for one field wins; null members are skipped; "capture_sound"
// "steam_names" and "keep_unsent" take true or false, "notify" one of its three texts,
// the outbox limits a whole number from 0 up,
// anything else fails; other keys are ignored. Text after the first complete value is not examined.
// Bytes that are not UTF-8 and lone surrogate escapes read as U+FFFD. `name` (the file's path) only
// goes into error texts, which give a syntax error's line, column and kind but never the file's
// content (it may hold an old API key).
common::Result<Config> DecodeFile(std::string_view text, std::string_view name);

}  // namespace framehold::config
