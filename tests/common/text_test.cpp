/*
 * Pins down the text helpers byte by byte: quoting, trimming, case mapping, hex, cutting at a
 * length, and escaping for terminals and markup. The inputs are written as UTF-8 bytes because the
 * edge cases are about sequences: truncated, overlong, surrogate or cut in the middle. Helpers
 * differ in what they do with an invalid byte: Quote and Visible show it as \xff, TrimSpace keeps
 * it, and ToLower puts U+FFFD in its place.
 */
#include "internal/common/text.h"

#include <gtest/gtest.h>

namespace framehold::common {
namespace {

TEST(Quote, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"ctrl+s", R"("ctrl+s")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xc3\xa9 \xe6\xbc\xa2", "\"caf\xc3\xa9 \xe6\xbc\xa2\""},  // printable non-ASCII
      {"\xff", R"("\xff")"},                                         // invalid byte
      {"a\xc3", R"("a\xc3")"},                                       // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                                 // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                         // surrogate
      {"\xc2\xa0", R"("\u00a0")"},                                   // no-break space
      {"\xc2\x85", R"("\u0085")"},                                   // NEL, a C1 control
      {"\xe2\x80\xa8", R"("\u2028")"},                               // line separator
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                          // a real U+FFFD
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},                       // language tag, format
      {"\xf0\x9f\x8e\xae", "\"\xf0\x9f\x8e\xae\""},                  // emoji
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  // Mixes one-, two- and three-byte characters, so trimming has to step over whole characters at
  // both ends.
  const std::string all =
      "\t\n\v\f\r \xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9"
      "\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80";
  EXPECT_EQ(TrimSpace(all + "x y" + all), "x y");
  EXPECT_EQ(TrimSpace(all), "");
  // Zero-width space (U+200B) and BOM are not White_Space.
  EXPECT_EQ(TrimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  EXPECT_EQ(TrimSpace("\xef\xbb\xbfx"), "\xef\xbb\xbfx");
  // Invalid bytes stop trimming and are kept.
  EXPECT_EQ(TrimSpace(" \xff "), "\xff");
}

TEST(ToLower, SimpleMapping) {
  EXPECT_EQ(ToLower("Shift+Ctrl+X"), "shift+ctrl+x");
  EXPECT_EQ(ToLower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ
  EXPECT_EQ(ToLower("\xce\xa3"), "\xcf\x83");                    // Σ -> σ, no final-sigma rule
  EXPECT_EQ(ToLower("\xe2\x84\xaa"), "k");                       // Kelvin sign -> k
  EXPECT_EQ(ToLower("a\xffZ"), "a\xef\xbf\xbdz");                // invalid byte -> U+FFFD
}

TEST(FoldCase, TextsThatDifferOnlyInCaseFoldEqual) {
  EXPECT_EQ(FoldCase("SHORTCUT"), "shortcut");
  // The lower-case mapping of long s is itself, so lower-casing alone would not make these equal;
  // folding does.
  EXPECT_EQ(FoldCase("\xc5\xbfhortcut"), "shortcut");  // long s
  // The literal is split because the "e" of "ey" is a hex digit and would otherwise be read as
  // part of the \xaa escape.
  EXPECT_EQ(FoldCase("\xe2\x84\xaa"
                     "ey"),
            "key");  // Kelvin sign
  EXPECT_EQ(FoldCase("Size_Bytes"), "size_bytes");
}

TEST(Hex, LowerCaseHighHalfFirst) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xab, 0xff};
  // Each byte gives two digits, so 0x0f keeps its leading zero.
  EXPECT_EQ(Hex(bytes), "000fabff");
  EXPECT_EQ(Hex({}), "");
}

// The limit is in bytes. Two four-byte emoji cut at 7 would split the second one, so the result
// goes back to byte 4; "ab" and a two-byte character fit a limit of 4 whole, but at 3 leave only
// "ab".
TEST(CutUtf8, KeepsCharacterBoundaries) {
  EXPECT_EQ(CutUtf8("abc", 5), "abc");
  EXPECT_EQ(CutUtf8("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(CutUtf8("ab\xc3\xa9", 4), "ab\xc3\xa9");
  EXPECT_EQ(CutUtf8("\xf0\x9f\x8e\xae\xf0\x9f\x8e\xae", 7), "\xf0\x9f\x8e\xae");
}

// Unlike Quote, Visible adds no quotes and does not escape backslashes, so its result cannot be
// turned back: a newline and a typed backslash-n look the same. The zero-width joiner stays, as
// joined emoji need it, while the marks that change text direction are escaped.
TEST(Visible, EscapesWhatSteersATerminalAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xae",
       "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xae"},
      {"C:\\path \"q\"", "C:\\path \"q\""},  // backslash and quotes stay
      {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {"2026/01/01 00:00:00 forged\n2026/01/01 00:00:01 x",
       "2026/01/01 00:00:00 forged\\n2026/01/01 00:00:01 x"},
      {"\x1b[31mred\x1b]0;title\x07", "\\x1b[31mred\\x1b]0;title\\x07"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x85 \xc2\x9b", "c1 \\u0085 \\u009b"},  // NEL, CSI
      {"ls \xe2\x80\xa8 ps \xe2\x80\xa9", "ls \\u2028 ps \\u2029"},
      {"txt.\xe2\x80\xaegnp.exe", "txt.\\u202egnp.exe"},  // right-to-left override
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      {"zwj \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
       "zwj \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
      {"bad \xff\xc3 \xed\xa0\x80", "bad \\xff\\xc3 \\xed\\xa0\\x80"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(Quote(in));
    const std::string got = Visible(in);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find('\n'), std::string::npos);
    // Holds because the escapes are made of printable ASCII and a backslash is left alone;
    // escaping backslashes would double them on a second pass.
    EXPECT_EQ(Visible(got), got);  // what it gives is already visible
  }
}

TEST(OutsideText, CutsLongTextAtACharacterBoundary) {
  EXPECT_EQ(OutsideText("short"), "short");
  EXPECT_EQ(OutsideText(std::string(512, 'a')), std::string(512, 'a'));
  EXPECT_EQ(OutsideText(std::string(513, 'a')), std::string(512, 'a') + "\u2026");
  // 511 ASCII bytes and then a two-byte character: the cut keeps it whole or
  // leaves it out, never half of it.
  const std::string accented = std::string(511, 'a') + "\xc3\xa9\xc3\xa9";
  // The limit of 512 falls inside the first accented character, which takes bytes 512 and 513, so
  // the cut moves back to 511.
  EXPECT_EQ(OutsideText(accented), std::string(511, 'a') + "\u2026");
  const std::string huge = "\x1b[2J" + std::string(100 << 20, 'x');
  const std::string got = OutsideText(huge);
  // The limit counts input bytes before escaping: 4 for the escape sequence plus 508 of x make
  // 512, though the result is longer.
  EXPECT_EQ(got, "\\x1b[2J" + std::string(508, 'x') + "\u2026");
  EXPECT_EQ(OutsideText("a\nb", 2), "a\\n\u2026");
}

TEST(EscapeHtml, EscapesTheFiveMarkupCharactersAndKeepsTheRest) {
  EXPECT_EQ(EscapeHtml("<b>Tom & \"Jerry's\"</b>"),
            "&lt;b&gt;Tom &amp; &quot;Jerry&#39;s&quot;&lt;/b&gt;");
  // An entity already in the text is escaped again, so a caller has to escape exactly once.
  EXPECT_EQ(EscapeHtml("ELDEN RING\u2122 &amp;"), "ELDEN RING\u2122 &amp;amp;");
  EXPECT_EQ(EscapeHtml(""), "");
  // EscapeXml differs in the apostrophe, written &apos; here and &#39; in the HTML form.
  EXPECT_EQ(EscapeXml("Baldur's <Gate> & \"3\""), "Baldur&apos;s &lt;Gate&gt; &amp; &quot;3&quot;");
}

}  // namespace
}  // namespace framehold::common
