// Text helpers shared by the modules: UTF-8 decoding, Unicode white-space
// trimming, simple lower-case mapping, %q-style quoting, and making outside
// text safe to print.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace framehold::common {

// One decoded code point. For bytes that are not valid UTF-8 (stray
// continuation bytes, overlong forms, surrogates, values past U+10FFFF,
// truncated sequences) `valid` is false and `size` is 1.
struct Rune {
  char32_t value = 0;
  std::size_t size = 0;
  bool valid = false;
};

// Decodes the code point that starts at s[0]; s must not be empty.
Rune DecodeRune(std::string_view s);

// Decodes the code point that ends at the last byte of s; s must not be empty.
Rune DecodeLastRune(std::string_view s);

void AppendUtf8(std::string& out, char32_t c);

// Unicode's White_Space property.
bool IsSpace(char32_t c);

// Removes leading and trailing White_Space characters.
std::string_view TrimSpace(std::string_view s);

// Unicode simple lower-case mapping of every code point. Bytes that are not
// valid UTF-8 become U+FFFD, as a code-point mapping over the text would.
std::string ToLower(std::string_view s);

// Folds letter case for comparing keys without regard to case: the simple
// lower-case mapping, plus U+017F (long s), whose lower-case form is itself
// but which folds to "s". Two texts that differ only in case fold equal.
std::string FoldCase(std::string_view s);

// Quotes s in double quotes: `\"` and `\\`, the named escapes \a \b \f \n \r
// \t \v, other control characters and invalid UTF-8 bytes as \xNN, other
// non-printable code points as \uNNNN or \UNNNNNNNN. Printable characters,
// non-ASCII included, stand as they are.
std::string Quote(std::string_view s);

// Lower-case hexadecimal digits of the bytes, high half of each byte first.
std::string Hex(std::span<const unsigned char> bytes);

// Cuts s to at most max_bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view s, std::size_t max_bytes);

// Makes text fit on one line of a terminal or a log without steering it:
// control characters (C0, DEL, C1), the line and paragraph separators
// U+2028/U+2029, the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and bytes that are
// not UTF-8 are written as escapes: \n \r \t, \xNN for the other ASCII
// controls and invalid bytes, \uNNNN for the rest. Everything else, backslash
// and non-ASCII text included, stands as it is, so printable UTF-8 comes back
// unchanged.
std::string Visible(std::string_view s);

// Escapes the five characters that HTML gives a meaning (& < > " '), so
// outside text shows as itself in a page.
std::string EscapeHtml(std::string_view s);

// The same five with XML's own entities (&apos; for '), the only ones that
// GNOME Shell keeps in a notification's body markup.
std::string EscapeXml(std::string_view s);

// s with every byte that is not part of valid UTF-8 replaced by U+FFFD:
// D-Bus and GLib refuse strings that are not UTF-8.
std::string ValidUtf8(std::string_view s);

// Longest text taken from outside the program (a server's message) before it
// is cut, in bytes.
inline constexpr std::size_t kMaxOutsideText = 512;

// Text from outside the program made fit to show: cut to max_bytes at a
// character boundary with "…" appended when it was longer, then Visible.
std::string OutsideText(std::string_view s, std::size_t max_bytes = kMaxOutsideText);

}  // namespace framehold::common
