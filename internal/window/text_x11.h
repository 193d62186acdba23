// Text properties of X11 windows (WM_NAME, WM_CLASS, _NET_WM_NAME) as UTF-8.
// A property's type says how its bytes are encoded; this is the decoding,
// kept apart from the server so that tables of bytes can test it.
#pragma once

#include <string>
#include <string_view>

namespace framehold::window {

enum class TextType {
  kUtf8,          // UTF8_STRING
  kLatin1,        // STRING: ISO 8859-1 (with tab and newline)
  kCompoundText,  // COMPOUND_TEXT: ISO 2022 segments, as Xt and Motif clients set it
};

// The bytes of a property as valid UTF-8. Bytes that are not valid in their
// encoding, and characters of sets this decoder does not know, become
// U+FFFD: the result never holds raw bytes of another encoding.
//
// COMPOUND_TEXT starts with ASCII on the left half and the ISO 8859-1 right
// half on the right half; escape sequences designate other sets. Known:
// ESC ( B (ASCII), ESC - F for the right halves of ISO 8859 (F = A, B, C, D,
// F, G, H, L, M, T, V, Y, _, b, f), ESC $ ( F and ESC $ ) F for GB 2312,
// JIS X 0208 and KS C 5601 (F = A, B, C), ESC ) I (JIS X 0201 katakana) and
// the UTF-8 segments ESC % G ... ESC % @. A character of any other set
// becomes U+FFFD, an extended segment (ESC % / F M L ...) one U+FFFD in all;
// direction marks (CSI 1 ], CSI 2 ], CSI ]) are dropped.
std::string DecodeText(TextType type, std::string_view bytes);

}  // namespace framehold::window
