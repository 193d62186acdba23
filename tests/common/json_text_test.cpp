/*
 * Runs two helpers for damaged JSON over tables of cases. RepairJson swaps bytes that are not
 * UTF-8 and lone surrogate escapes for U+FFFD, leaves the grammar as it is, and returns a view,
 * which is of the input itself when nothing had to change. JsonSyntaxError takes the reader's
 * position and message and gives line, column and a short reason, without the excerpt of the text,
 * so that a key in the input stays out of the error.
 */
#include "internal/common/json_text.h"

#include <gtest/gtest.h>

#include "internal/common/text.h"

namespace framehold::common {
namespace {

TEST(RepairJson, InvalidSequencesBecomeReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      // Valid text is left alone, escapes and pairs included.
      {R"({"a":"caf\u00e9 \ud83c\udfae \\ud800 \"\ud800"})",
       R"({"a":"caf\u00e9 \ud83c\udfae \\ud800 \"\ufffd"})"},
      {"{\"a\":\"\xc3\xa9\xf0\x9f\x8e\xae\"}", "{\"a\":\"\xc3\xa9\xf0\x9f\x8e\xae\"}"},
      // Raw bytes that are not UTF-8, one U+FFFD each.
      {"{\"m\":\"bad \xff\xfe end\"}", "{\"m\":\"bad \xef\xbf\xbd\xef\xbf\xbd end\"}"},
      {"{\"m\":\"cut \xe2\x82\"}", "{\"m\":\"cut \xef\xbf\xbd\xef\xbf\xbd\"}"},
      {"{\"m\":\"surrogate \xed\xa0\x80\"}",
       "{\"m\":\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"}"},
      {"{\"m\":\"overlong \xc0\xaf\"}", "{\"m\":\"overlong \xef\xbf\xbd\xef\xbf\xbd\"}"},
      {"{\"\xff\":1}", "{\"\xef\xbf\xbd\":1}"},
      // Lone surrogate escapes.
      {R"({"m":"\ud800"})", R"({"m":"\ufffd"})"},
      {R"({"m":"\uDC00x"})", R"({"m":"\ufffdx"})"},
      {R"({"m":"\ud800\ud800\udc00"})", R"({"m":"\ufffd\ud800\udc00"})"},
      {R"({"m":"\ud800\n"})", R"({"m":"\ufffd\n"})"},
      {R"({"m":"\udbff"})", R"({"m":"\ufffd"})"},
      // Outside strings nothing but bytes changes: the reader judges the rest.
      {R"(\ud800)", R"(\ud800)"},
      {"\\\xff", "\\\xef\xbf\xbd"},
      {R"({"m":"\u12"})", R"({"m":"\u12"})"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(Quote(in));
    // Has to outlive got, which may be a view of it.
    std::string storage;
    const std::string_view got = RepairJson(in, storage);
    EXPECT_EQ(got, want);
    if (in == want) {
      EXPECT_EQ(got.data(), in.data());  // no copy when nothing changes
    }
  }
}

TEST(JsonSyntaxError, PositionAndKindWithoutTheText) {
  struct Case {
    std::string text;
    // Counted in bytes from 1, and may be one past the end: the empty text has position 1, the
    // nine bytes of the "tru" case have 10.
    std::size_t position;
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {"", 1,
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal",
       "parse error at line 1, column 1: unexpected end of input; expected '[', '{', or a "
       "literal"},
      {"{\n  \"api_key\": \"sk-secret", 25,
       "syntax error while parsing value - invalid string: missing closing quote; last read: "
       "'\"sk-secret'",
       "parse error at line 2, column 23: invalid string: missing closing quote"},
      {"{\"api_key\": \"sk-\x01", 17,
       "syntax error while parsing value - invalid string: control character U+0001 (SOH) must "
       "be escaped to \\u0001; last read: '\"sk-<U+0001>'",
       "parse error at line 1, column 17: invalid string: unescaped control character"},
      {"{\"k\" 1}", 6,
       "syntax error while parsing object separator - unexpected number literal; expected ':'",
       "parse error at line 1, column 6: unexpected number literal; expected ':'"},
      // A last-read excerpt that looks like a kind or a token does not fool it.
      {"{\"a\": tru", 10,
       "syntax error while parsing value - invalid literal; last read: 'tru; expected ':'"
       " invalid number'; expected '}'",
       "parse error at line 1, column 10: invalid literal; expected '}'"},
      {"x", 1, "something else entirely: 'sk-secret'",
       "parse error at line 1, column 1: invalid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(JsonSyntaxError(c.text, c.position, c.message), c.want);
  }
}

}  // namespace
}  // namespace framehold::common
