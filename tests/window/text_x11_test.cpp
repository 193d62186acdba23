// Decoding of X11 text properties by their type, from bytes alone.
#include "internal/window/text_x11.h"

#include <gtest/gtest.h>

#include <string>

namespace framehold::window {
namespace {

using namespace std::string_literals;

// Each row gives the declared property type, its raw bytes and the UTF-8 text that DecodeText has
// to return for them.
struct Case {
  const char* what;
  TextType type;
  // A std::string and not a C string, because a NUL is ordinary data here. The WM_CLASS row needs
  // the s suffix to keep all four bytes; a plain literal would end after the first "a".
  std::string bytes;
  std::string want;
};

TEST(WindowText, DecodesByType) {
  // In UTF-8 each undecodable byte yields its own U+FFFD: ED A0 80, an encoded surrogate, gives
  // three. A chosen half stays in force until the next escape, so B1 reads as U+0105 after ESC - B
  // and as U+00B1 after ESC - A. Two-byte sets yield one character per pair, and one U+FFFD for a
  // pair without a mapping. An extended segment carries its length in base 128: 80 8C means 0 *
  // 128 + 12, covering the ten-letter name, the 02 separator and one text byte, so ">" is plain
  // text again.
  const Case cases[] = {
      {"utf-8 as it is", TextType::kUtf8, "Caf\u00E9 \u2014 \u2713", "Caf\u00E9 \u2014 \u2713"},
      {"utf-8 bad bytes", TextType::kUtf8, "a\xFF\xC3(\xED\xA0\x80z",
       "a\uFFFD\uFFFD(\uFFFD\uFFFD\uFFFDz"},
      {"utf-8 cut short", TextType::kUtf8, "ok\xE2\x80", "ok\uFFFD\uFFFD"},
      {"latin-1", TextType::kLatin1, "Caf\xE9 \xA0\xFF\x80", "Caf\u00E9 \u00A0\u00FF\u0080"},
      {"latin-1 keeps the NUL of WM_CLASS", TextType::kLatin1, "a\0B\0"s, "a\0B\0"s},

      // What xmessage -title "Игра — Café ✓" sets in a UTF-8 locale: the
      // Cyrillic letters in ISO 8859-5, the dash and the tick in UTF-8 segments.
      {"xmessage title", TextType::kCompoundText,
       "\x1b-L\xb8\xd3\xe0\xd0 \x1b%G\xe2\x80\x94\x1b%@ Caf\x1b-A\xe9 \x1b%G\xe2\x9c\x93\x1b%@",
       "\u0418\u0433\u0440\u0430 \u2014 Caf\u00E9 \u2713"},
      {"initial state: ascii and the latin-1 right half", TextType::kCompoundText, "Caf\xe9\tx\n",
       "Caf\u00E9\tx\n"},
      {"utf-8 segment with bad bytes", TextType::kCompoundText, "a\x1b%G\xff\xe2\x9c\x1b%@b",
       "a\uFFFD\uFFFD\uFFFDb"},
      {"utf-8 segment to the end", TextType::kCompoundText, "a\x1b%G\xc3\xa9", "a\u00E9"},
      {"other ISO 8859 right halves", TextType::kCompoundText,
       "\x1b-B\xb1\x1b-F\xe1\x1b-b\xa4\x1b-A\xb1", "\u0105\u03B1\u20AC\u00B1"},
      {"a right half nobody registered", TextType::kCompoundText, "\x1b-Z\xb1\xb2 x",
       "\uFFFD\uFFFD x"},
      {"ascii again after another left half", TextType::kCompoundText, "\x1b(Jab\x1b(Bab",
       "\uFFFD\uFFFDab"},
      {"two-byte sets on either half", TextType::kCompoundText,
       "\x1b$(B\x30\x21\x24\x22\x1b(B ok \x1b$)A\xb0\xa1\x1b$)C\xb0\xa1!",
       "\u4E9C\u3042 ok \u554A\uAC00!"},
      {"two-byte set cut short or unknown", TextType::kCompoundText,
       "\x1b$(B\x30\x1b(B.\x1b$(D\x30\x21\x1b(B.\x1b$(G\x30\x21", "\uFFFD.\uFFFD.\uFFFD"},
      {"katakana on the right half", TextType::kCompoundText, "\x1b)I\xb1\xb2", "\uFF71\uFF72"},
      {"extended segment", TextType::kCompoundText, "<\x1b%/1\x80\x8ciso8859-15\x02\xa4>",
       "<\uFFFD>"},
      {"extended segment without text", TextType::kCompoundText, "<\x1b%/1\x80\x81\x02>", "<>"},
      {"direction marks dropped", TextType::kCompoundText, "\x9b\x31]ab\x9b]\x1b[2]c\x1b[]", "abc"},
      {"c1 controls and DEL", TextType::kCompoundText, "a\x85\x7f", "a\uFFFD\uFFFD"},
      {"broken escapes", TextType::kCompoundText, "a\x1b\x01z\x1b", "a\uFFFD\x01z\uFFFD"},
      {"unknown escape dropped", TextType::kCompoundText, "a\x1b+Hb", "ab"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the label tells which one failed.
    EXPECT_EQ(DecodeText(c.type, c.bytes), c.want) << c.what;
  }
}

}  // namespace
}  // namespace framehold::window
