// What the JSON readers (service replies, config.json) share before and after
// the JSON library runs: the input made readable whatever bytes it holds, and
// a syntax error described without quoting the input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace framehold::common {

// The text with what a strict reader refuses inside otherwise valid JSON
// replaced by U+FFFD: every byte that is not part of a UTF-8 sequence becomes
// the three bytes of U+FFFD, and a \u escape of a lone surrogate (a high one
// without a low one after it, or a low one alone) becomes \ufffd. Valid text
// means the same afterwards. Returns `text` itself when nothing needed
// replacing, else a view of `storage`, which then holds the repaired copy.
std::string_view RepairJson(std::string_view text, std::string& storage);

// "parse error at line L, column C: <kind>" for a syntax error that the
// reader met at 1-based byte `position` of `text` (a position past the end
// means the end). The kind is picked from the reader's message out of a fixed
// list ("unexpected end of input", "invalid string: missing closing quote",
// ...), never copied from it, because the message quotes the last token read,
// which may be part of a secret.
std::string JsonSyntaxError(std::string_view text, std::size_t position,
                            std::string_view readerMessage);

}  // namespace framehold::common
