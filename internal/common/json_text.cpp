#include "internal/common/json_text.h"

#include <algorithm>
#include <optional>

#include "internal/common/text.h"

namespace framehold::common {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kEscapedReplacement = "\\ufffd";

std::optional<char32_t> HexEscape(std::string_view s, std::size_t at) {
  // s[at] is the backslash of a "\uXXXX" escape when this returns a value.
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = s[i];
    char32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = (v << 4) | digit;
  }
  return v;
}

bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Copies text into storage lazily: only once the first repair is needed.
class Repairer {
 public:
  Repairer(std::string_view text, std::string& storage) : text_(text), storage_(storage) {}

  void Replace(std::size_t at, std::size_t length, std::string_view with) {
    if (!dirty_) {
      storage_.clear();
      storage_.reserve(text_.size() + 16);
      dirty_ = true;
    }
    storage_.append(text_.substr(copied_, at - copied_));
    storage_.append(with);
    copied_ = at + length;
  }

  std::string_view Finish() {
    if (!dirty_) return text_;
    storage_.append(text_.substr(copied_));
    return storage_;
  }

 private:
  std::string_view text_;
  std::string& storage_;
  std::size_t copied_ = 0;
  bool dirty_ = false;
};

// The reader's own descriptions that may stand in an error text. Checked in
// order; the first that the message holds names the kind.
constexpr std::string_view kKinds[] = {
    "invalid string: control character",
    "invalid string: ill-formed UTF-8 byte",
    "invalid string: missing closing quote",
    "invalid string: forbidden character after backslash",
    "invalid string: '\\u' must be followed by 4 hex digits",
    "invalid string: surrogate",
    "invalid literal",
    "invalid number; expected digit after '-'",
    "invalid number; expected digit after '.'",
    "invalid number; expected digit after exponent sign",
    "invalid number",
    "invalid comment; missing closing '*/'",
    "invalid comment; expecting '/' or '*' after '/'",
    "invalid comment",
    "invalid BOM; must be 0xEF 0xBB 0xBF if given",
    "invalid BOM",
};

// Token names that follow "unexpected " or "; expected ".
constexpr std::string_view kTokens[] = {
    "end of input",
    "string literal",
    "number literal",
    "true literal",
    "false literal",
    "null literal",
    "'['",
    "'{'",
    "']'",
    "'}'",
    "':'",
    "','",
    "'[', '{', or a literal",
};

std::string_view KnownToken(std::string_view s) {
  for (std::string_view t : kTokens) {
    if (s == t) return t;
  }
  return {};
}

std::string Kind(std::string_view message) {
  // Everything from "; last read: '" on quotes the input.
  const std::size_t quoted = message.find("; last read: '");
  const std::string_view own = message.substr(0, quoted);
  std::string kind;
  for (std::string_view k : kKinds) {
    if (own.find(k) != std::string_view::npos) {
      kind = k == "invalid string: control character"
                 ? "invalid string: unescaped control character"
             : k == "invalid string: surrogate" ? "invalid string: unpaired surrogate"
                                                : std::string(k);
      break;
    }
  }
  if (kind.empty()) {
    constexpr std::string_view kUnexpected = "- unexpected ";
    if (auto at = own.find(kUnexpected); at != std::string_view::npos) {
      std::string_view rest = own.substr(at + kUnexpected.size());
      rest = rest.substr(0, rest.find("; expected "));
      if (auto token = KnownToken(rest); !token.empty()) kind = "unexpected " + std::string(token);
    }
  }
  if (kind.empty()) kind = "invalid JSON";
  constexpr std::string_view kExpected = "; expected ";
  if (auto at = message.rfind(kExpected); at != std::string_view::npos) {
    if (auto token = KnownToken(message.substr(at + kExpected.size())); !token.empty()) {
      kind += "; expected " + std::string(token);
    }
  }
  return kind;
}

}  // namespace

std::string_view RepairJson(std::string_view text, std::string& storage) {
  Repairer out(text, storage);
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const Rune r = DecodeRune(text.substr(i));
      if (!r.valid) out.Replace(i, 1, kReplacement);
      i += r.size;
      continue;
    }
    if (!in_string) {
      in_string = c == '"';
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    const auto v = HexEscape(text, i);
    if (!v) {
      // Another escape, or a malformed one that the reader reports. Step over
      // the escaped character only when it is ASCII, so that a non-ASCII byte
      // after the backslash still gets checked above.
      const bool ascii_next = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80;
      i += ascii_next ? 2u : 1u;
      continue;
    }
    if (IsHigh(*v)) {
      if (const auto next = HexEscape(text, i + 6); next && IsLow(*next)) {
        i += 12;
        continue;
      }
      out.Replace(i, 6, kEscapedReplacement);
    } else if (IsLow(*v)) {
      out.Replace(i, 6, kEscapedReplacement);
    }
    i += 6;
  }
  return out.Finish();
}

std::string JsonSyntaxError(std::string_view text, std::size_t position,
                            std::string_view readerMessage) {
  // The byte the reader stopped at, 0-based; at the end when past it.
  const std::size_t at = std::min(position > 0 ? position - 1 : 0, text.size());
  const std::string_view before = text.substr(0, at);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start =
      before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const std::size_t column = at - line_start + 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": " + Kind(readerMessage);
}

}  // namespace framehold::common
