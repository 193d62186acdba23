/*
 * Works through UTF-8 text by decoding the code point at the front of a view, acting on it and
 * dropping its bytes until the view is empty. A bad byte decodes with size 1, so such a loop moves
 * on and picks up again at the very next byte. What becomes of that byte depends on the caller:
 * trimming stops at it, the case mapping and ValidUtf8 put U+FFFD in its place, and Quote and
 * Visible spell it out in hex. GLib supplies the case mapping and the character categories. No
 * state is kept between calls.
 */
#include "internal/common/text.h"

#include <glib.h>

namespace framehold::common {

// The lead byte settles how many continuation bytes follow, which of its own bits count, and the
// smallest value that length may carry. Each continuation byte then adds six bits: E2 82 AC starts
// with 2, becomes 0x82, then 0x20AC.
Rune DecodeRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t c;
  char32_t min;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII; F5 and above
  // would lie past U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  // Checked before the loop, which would otherwise read past the end of a truncated sequence.
  if (s.size() < need + 1) return {0xFFFD, 1, false};
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1, false};
    c = (c << 6) | (b & 0x3F);
  }
  // The shape alone is not enough: E0 80 80 yields 0, below its minimum 0x800, and ED A0 80 yields
  // the surrogate 0xD800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1, false};
  return {c, need + 1, true};
}

Rune DecodeLastRune(std::string_view s) {
  // A sequence is at most four bytes; look back for its lead byte.
  const std::size_t n = s.size();
  const std::size_t lim = n >= 4 ? n - 4 : 0;
  std::size_t start = n - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Rune r = DecodeRune(s.substr(start));
  // The sequence must also end exactly at the last byte. In "a" followed by a stray 0x80 the
  // search stops at "a", whose size 1 does not reach the end, so the stray byte is reported alone
  // as invalid.
  if (r.valid && start + r.size == n) return r;
  return {0xFFFD, 1, false};
}

// Does not check c: a surrogate or a value past U+10FFFF would be encoded as it is, so pass only
// values that are valid code points.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+200B, the zero width space, lies just outside the range and is not White_Space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The result is a view into the caller's own bytes, so it lives no longer than they do. Text of
// blanks alone comes back empty.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid || !IsSpace(r.value)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    Rune r = DecodeLastRune(s);
    if (!r.valid || !IsSpace(r.value)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.valid && r.value < 0x80) {
      char ch = static_cast<char>(r.value);
      out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    } else {
      // The mapping can change the byte length, so offsets into s do not hold for the result: the
      // Kelvin sign U+212A takes three bytes and becomes a one-byte "k".
      AppendUtf8(out, r.valid ? static_cast<char32_t>(g_unichar_tolower(r.value)) : 0xFFFD);
    }
    s.remove_prefix(r.size);
  }
  return out;
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (r.valid) {
      out.append(s.substr(0, r.size));
    } else {
      AppendUtf8(out, 0xFFFD);
    }
    s.remove_prefix(r.size);
  }
  return out;
}

std::string FoldCase(std::string_view s) {
  const std::string lower = ToLower(s);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // These two bytes are U+017F in UTF-8. ToLower returns valid UTF-8, where C5 is only ever a
    // lead byte, so a match cannot start inside another character; the extra ++i skips the second
    // byte.
    if (lower.compare(i, 2, "\xc5\xbf") == 0) {
      out.push_back('s');
      ++i;
    } else {
      out.push_back(lower[i]);
    }
  }
  return out;
}

namespace {

// Letters, marks, numbers, punctuation and symbols, plus the ASCII blank.
bool IsPrint(char32_t c) {
  if (c == ' ') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// Writes exactly `digits` digits, highest first, with leading zeros; higher bits of v are dropped.
// For 0x1b and 2 digits, the shift by 4 gives "1" and the shift by 0 gives "b".
void AppendHex(std::string& out, const char* prefix, unsigned long v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append(prefix);
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid) {
      // Shows the byte itself, not the U+FFFD it decoded to, so different bad bytes stay
      // distinguishable.
      AppendHex(out, "\\x", static_cast<unsigned char>(s[0]), 2);
    } else if (r.value == '"' || r.value == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r.value));
    } else if (IsPrint(r.value)) {
      out.append(s.substr(0, r.size));
    } else {
      switch (r.value) {
        case '\a':
          out.append("\\a");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        case '\v':
          out.append("\\v");
          break;
        default:
          if (r.value < ' ' || r.value == 0x7F) {
            AppendHex(out, "\\x", r.value, 2);
          } else if (r.value < 0x10000) {
            AppendHex(out, "\\u", r.value, 4);
          } else {
            AppendHex(out, "\\U", r.value, 8);
          }
      }
    }
    s.remove_prefix(r.size);
  }
  out.push_back('"');
  return out;
}

std::string Hex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

namespace {

// Characters that move the cursor, end a line or reorder what follows.
bool Steers(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Unlike Quote, this leaves backslashes alone, so the result cannot be turned back: a real newline
// and a backslash followed by "n" come out the same.
std::string Visible(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Rune r = DecodeRune(s);
    if (!r.valid) {
      AppendHex(out, "\\x", static_cast<unsigned char>(s[0]), 2);
    } else if (!Steers(r.value)) {
      out.append(s.substr(0, r.size));
    } else if (r.value == '\n') {
      out.append("\\n");
    } else if (r.value == '\r') {
      out.append("\\r");
    } else if (r.value == '\t') {
      out.append("\\t");
    } else if (r.value < 0x80) {
      AppendHex(out, "\\x", r.value, 2);
    } else {
      // Four digits are enough, since the highest code point that Steers accepts is U+2069. A
      // wider one added there would lose its upper digits here.
      AppendHex(out, "\\u", r.value, 4);
    }
    s.remove_prefix(r.size);
  }
  return out;
}

// Cuts before escaping, so no escape is split. The limit therefore counts bytes of s, and the
// result can be longer: the ellipsis adds three bytes, and one control byte can grow to the four
// of \x1b.
std::string OutsideText(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return Visible(s);
  std::string cut(CutUtf8(s, max_bytes));
  cut.append("\u2026");
  return Visible(cut);
}

std::string_view CutUtf8(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte to be dropped, and it exists because s is longer than max_bytes. For
  // "a€" cut to 3, end steps from 3 back to 1, the lead byte of "€", and "a" remains.
  std::size_t end = max_bytes;
  // Step back over continuation bytes so the cut lands on a lead byte.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

namespace {

// A single pass, so the "&" of an entity just written is not escaped again; text that is already
// escaped is, and "&lt;" becomes "&amp;lt;". Going byte by byte is sound because the bytes of a
// multi-byte UTF-8 sequence are all 0x80 or above.
std::string EscapeFive(std::string_view s, std::string_view apostrophe) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += apostrophe;
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string EscapeHtml(std::string_view s) { return EscapeFive(s, "&#39;"); }

std::string EscapeXml(std::string_view s) { return EscapeFive(s, "&apos;"); }

}  // namespace framehold::common
