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
  EXPECT_EQ(FoldCase("\xc5\xbfhortcut"), "shortcut");  // long s
  EXPECT_EQ(FoldCase("\xe2\x84\xaa"
                     "ey"),
            "key");  // Kelvin sign
  EXPECT_EQ(FoldCase("Size_Bytes"), "size_bytes");
}

TEST(Hex, LowerCaseHighHalfFirst) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xab, 0xff};
  EXPECT_EQ(Hex(bytes), "000fabff");
  EXPECT_EQ(Hex({}), "");
}

TEST(CutUtf8, KeepsCharacterBoundaries) {
  EXPECT_EQ(CutUtf8("abc", 5), "abc");
  EXPECT_EQ(CutUtf8("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(CutUtf8("ab\xc3\xa9", 4), "ab\xc3\xa9");
  EXPECT_EQ(CutUtf8("\xf0\x9f\x8e\xae\xf0\x9f\x8e\xae", 7), "\xf0\x9f\x8e\xae");
}

}  // namespace
}  // namespace framehold::common
