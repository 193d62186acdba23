#include "internal/config/file_format.h"

#include <gtest/gtest.h>

namespace framehold::config {
namespace {

TEST(EncodeFile, ExactBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "{}\n"},
      {"f11", "{\n  \"shortcut\": \"f11\"\n}\n"},
      {"ctrl+<a>&b", "{\n  \"shortcut\": \"ctrl+\\u003ca\\u003e\\u0026b\"\n}\n"},
      {"a\u2028b\u2029c", "{\n  \"shortcut\": \"a\\u2028b\\u2029c\"\n}\n"},
      {"\"\\/", "{\n  \"shortcut\": \"\\\"\\\\/\"\n}\n"},
      {"\b\f\n\r\t\x01\x1f\x7f", "{\n  \"shortcut\": \"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"\n}\n"},
      {"ctrl+é✓😀", "{\n  \"shortcut\": \"ctrl+é✓😀\"\n}\n"},
      {"a\xff"
       "b",
       "{\n  \"shortcut\": \"a\\ufffdb\"\n}\n"},
      {"   ", "{\n  \"shortcut\": \"   \"\n}\n"},
  };
  for (const auto& [shortcut, want] : cases) {
    EXPECT_EQ(EncodeFile(Config{.APIKey = "", .Shortcut = shortcut}), want) << shortcut;
  }
}

TEST(EncodeFile, NeverWritesTheKey) {
  EXPECT_EQ(EncodeFile(Config{.APIKey = "sk-secret", .Shortcut = ""}), "{}\n");
  EXPECT_EQ(EncodeFile(Config{.APIKey = "sk-secret", .Shortcut = "f1"}),
            "{\n  \"shortcut\": \"f1\"\n}\n");
}

TEST(DecodeFile, Reads) {
  struct Case {
    std::string text;
    std::string shortcut;
    std::string api_key;
  };
  const Case cases[] = {
      {"{}", "", ""},
      {"null", "", ""},
      {" \n{ \"shortcut\" : \"ctrl+s\" }\n", "ctrl+s", ""},
      {R"({"shortcut":"\u003cx\u003e\u0026"})", "<x>&", ""},
      {R"({"shortcut":"a\u2028b"})", "a\u2028b", ""},
      {R"({"api_key":"legacy","shortcut":"f2"})", "f2", "legacy"},
      {R"({"Shortcut":"f3"})", "f3", ""},
      {R"({"SHORTCUT":"f3","API_KEY":"k"})", "f3", "k"},
      {"{\"\xc5\xbfhortcut\":\"f4\"}", "f4", ""},  // long s folds to s
      {"{\"api_\xe2\x84\xaa"
       "ey\":\"k\"}",
       "", "k"},  // Kelvin sign folds to k
      // The later member wins, whatever the spelling.
      {R"({"shortcut":"f1","Shortcut":"f2"})", "f2", ""},
      {R"({"Shortcut":"f1","shortcut":"f2"})", "f2", ""},
      {R"({"shortcut":"f1","SHORTCUT":"f2","shortcut":"f3"})", "f3", ""},
      {R"({"shortcut":"f1","shortcut":null})", "f1", ""},
      {R"({"shortcut":null})", "", ""},
      {R"({"short cut":"f1","theme":{"shortcut":5},"list":[1,{"a":2}],"n":1.5,"b":true})", "", ""},
      {R"({"shortcut":"f5"} trailing {garbage)", "f5", ""},
      {R"({"shortcut":"f5"}{"shortcut":"f6"})", "f5", ""},
      {"null xyz", "", ""},
      {R"({"shortcut":"   "})", "   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = DecodeFile(c.text, "config.json");
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(got->Shortcut, c.shortcut);
    EXPECT_EQ(got->APIKey, c.api_key);
  }
}

TEST(DecodeFile, Rejects) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "config.json: "},
      {" \n\t", "config.json: "},
      {"shortcut = f11", "config.json: "},
      {"[]", "config.json: the file holds an array, not an object"},
      {"\"f11\"", "config.json: the file holds a string, not an object"},
      {"42", "config.json: the file holds a number, not an object"},
      {R"({"shortcut": 11})", "config.json: member \"shortcut\" holds a number, not a string"},
      {R"({"Shortcut": true})", "config.json: member \"Shortcut\" holds a boolean, not a string"},
      {R"({"api_key": ["k"]})", "config.json: member \"api_key\" holds an array, not a string"},
      {R"({"shortcut": {}})", "config.json: member \"shortcut\" holds an object, not a string"},
      {R"({"shortcut": "f1")", "config.json: "},
      {R"({"shortcut": "f1)", "config.json: "},
  };
  for (const auto& [text, prefix] : cases) {
    SCOPED_TRACE(text);
    auto got = DecodeFile(text, "config.json");
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().Text().starts_with(prefix)) << got.error().Text();
  }
}

// A damaged old file must not put its API key into the error text.
TEST(DecodeFile, ErrorsDoNotQuoteTheKey) {
  for (std::string text : {R"({"api_key": "sk-live-123)",
                           R"({"api_key": "sk-live-123)"
                           "\x01",
                           R"({"api_key": "sk-live-123" "shortcut": 1})"}) {
    auto got = DecodeFile(text, "config.json");
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().Text().find("sk-live"), std::string::npos) << got.error().Text();
  }
}

}  // namespace
}  // namespace framehold::config
