/*
 * Checks both directions of the settings file format: EncodeFile turns a Config into exact bytes,
 * and DecodeFile reads text back into a Config or gives an error that starts with the file name
 * passed in. Writing is strict and leaves out the key and settings at their defaults. Reading is
 * lenient about the case of names, unknown members and text after the first value, but rejects a
 * known member of the wrong type. Invalid UTF-8 is repaired in both directions, and error texts
 * must not show the API key.
 */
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

// EncodeFile drops the key without an error, so a caller has to store it elsewhere before it
// replaces a file that still holds one: DecodeFile does read api_key.
TEST(EncodeFile, NeverWritesTheKey) {
  EXPECT_EQ(EncodeFile(Config{.APIKey = "sk-secret", .Shortcut = ""}), "{}\n");
  EXPECT_EQ(EncodeFile(Config{.APIKey = "sk-secret", .Shortcut = "f1"}),
            "{\n  \"shortcut\": \"f1\"\n}\n");
}

// The feedback settings appear only when they differ from their defaults, so
// the file of a user who never touched them stays as it was.
TEST(EncodeFile, FeedbackSettingsOnlyWhenNotDefault) {
  // A zero outbox_max_bytes is written out because zero is a real setting there and not the
  // default. As a default leaves no trace in the file, changing one also changes what existing
  // files without that member mean.
  const std::pair<Config, std::string> cases[] = {
      {Config{.Shortcut = "", .CaptureSound = true, .Notifications = Notify::Failures}, "{}\n"},
      {Config{.Shortcut = "", .CaptureSound = false}, "{\n  \"capture_sound\": false\n}\n"},
      {Config{.Shortcut = "f2",
              .CaptureSound = false,
              .Notifications = Notify::All,
              .SteamNames = false},
       "{\n  \"shortcut\": \"f2\",\n  \"capture_sound\": false,\n  \"notify\": \"all\",\n  "
       "\"steam_names\": false\n}\n"},
      {Config{.Shortcut = "", .Notifications = Notify::None}, "{\n  \"notify\": \"none\"\n}\n"},
      {Config{.Shortcut = "", .KeepUnsent = true, .OutboxMaxEntries = 200},
       "{\n  \"keep_unsent\": true,\n  \"outbox_max_entries\": 200\n}\n"},
      {Config{.Shortcut = "", .OutboxMaxBytes = 0}, "{\n  \"outbox_max_bytes\": 0\n}\n"},
  };
  for (const auto& [cfg, want] : cases) {
    EXPECT_EQ(EncodeFile(cfg), want);
    // Decoding has to fill in the same defaults that encoding left out, or a setting would change
    // on its way through the file.
    auto back = DecodeFile(want, "config.json");
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(back->Shortcut, cfg.Shortcut);
    EXPECT_EQ(back->CaptureSound, cfg.CaptureSound);
    EXPECT_EQ(back->Notifications, cfg.Notifications);
    EXPECT_EQ(back->SteamNames, cfg.SteamNames);
    EXPECT_EQ(back->KeepUnsent, cfg.KeepUnsent);
    EXPECT_EQ(back->OutboxMaxBytes, cfg.OutboxMaxBytes);
    EXPECT_EQ(back->OutboxMaxEntries, cfg.OutboxMaxEntries);
  }
}

TEST(DecodeFile, FeedbackSettings) {
  // A file without the newer members gets their defaults.
  auto old = DecodeFile(R"({"shortcut":"f2"})", "config.json");
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->CaptureSound);
  EXPECT_EQ(old->Notifications, Notify::Failures);
  EXPECT_TRUE(old->SteamNames);
  // Names match without regard to case and the last value counts: "none" under notify gives way to
  // "all" under NOTIFY. A null is passed over, so steam_names ends as false.
  auto set = DecodeFile(
      R"({"Capture_Sound":false,"notify":"none","NOTIFY":"all","steam_names":null,"steam_names":false})",
      "config.json");
  ASSERT_TRUE(set) << set.error().Text();
  EXPECT_FALSE(set->CaptureSound);
  EXPECT_EQ(set->Notifications, Notify::All);
  EXPECT_FALSE(set->SteamNames);
}

TEST(DecodeFile, Reads) {
  struct Case {
    std::string text;
    std::string shortcut;
    std::string api_key;
  };
  // A null leaves the value as it was: "f1" followed by null stays "f1", and null alone leaves the
  // empty default. A file that is just null reads like {}. Reading ends with the first complete
  // value, so a second object after it has no effect. Only top-level names are matched, which is
  // why the number under theme.shortcut is neither taken nor an error.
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
  // Type errors name the member as the file spells it, so "Shortcut" keeps its capital. The outbox
  // limits refuse -1, 1.5 and 99999999999999999999, which is beyond the 64-bit maximum of about
  // 1.8 * 10^19, all with the same words. For notify, a wrong type and an unknown word share one
  // message. Where the table has just "config.json: ", the rest of the text is left open.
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
      {R"({"capture_sound": "no"})",
       "config.json: member \"capture_sound\" holds a string, not true or false"},
      {R"({"steam_names": 0})",
       "config.json: member \"steam_names\" holds a number, not true or false"},
      {R"({"keep_unsent": "on"})",
       "config.json: member \"keep_unsent\" holds a string, not true or false"},
      {R"({"outbox_max_bytes": -1})",
       "config.json: member \"outbox_max_bytes\" holds a number, not a whole number from 0 up"},
      {R"({"outbox_max_entries": 1.5})",
       "config.json: member \"outbox_max_entries\" holds a number, not a whole number from 0 up"},
      {R"({"outbox_max_entries": 99999999999999999999})",
       "config.json: member \"outbox_max_entries\" holds a number, not a whole number from 0 up"},
      {R"({"notify": "sometimes"})",
       "config.json: member \"notify\" is not \"failures\", \"all\" or \"none\""},
      {R"({"notify": true})",
       "config.json: member \"notify\" is not \"failures\", \"all\" or \"none\""},
      {R"({"shortcut": "f1")", "config.json: "},
      {R"({"shortcut": "f1)", "config.json: "},
  };
  for (const auto& [text, prefix] : cases) {
    SCOPED_TRACE(text);
    auto got = DecodeFile(text, "config.json");
    ASSERT_FALSE(got.has_value());
    // Only the start is compared, so that the entries for syntax errors need not fix the reader's
    // wording.
    EXPECT_TRUE(got.error().Text().starts_with(prefix)) << got.error().Text();
  }
}

// A damaged old file must not put its API key into the error text: the text
// gives where the reader stopped and what kind of error it met, nothing of
// the file itself.
TEST(DecodeFile, ErrorsDoNotQuoteTheKey) {
  const std::string secret = "sk-live-7f3a9c";
  // The columns follow from the 14 characters of the secret: {"api_key": " takes 13, so the secret
  // fills columns 14 to 27 and the missing quote is noticed at 28, one past the end. With a
  // closing quote at 28 and a space at 29, the ten characters of "shortcut" end at 39, the column
  // reported.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"api_key\": \"" + secret,
       "config.json: parse error at line 1, column 28: invalid string: missing closing quote"},
      {"{\"api_key\": \"" + secret + "\x01\"}",
       "config.json: parse error at line 1, column 28: invalid string: unescaped control "
       "character"},
      {"{\n  \"api_key\": \"" + secret + "\n\"}",
       "config.json: parse error at line 2, column 29: invalid string: unescaped control "
       "character"},
      // The reader reports a token where it ends.
      {"{\"api_key\": \"" + secret + "\" \"shortcut\": 1}",
       "config.json: parse error at line 1, column 39: unexpected string literal; expected '}'"},
      {"{\"api_key\": \"" + secret + "\\q\"}",
       "config.json: parse error at line 1, column 29: invalid string: forbidden character after "
       "backslash"},
      {"{\"api_key\": \"" + secret + "\\u12x\"}",
       "config.json: parse error at line 1, column 32: invalid string: '\\u' must be followed by 4 "
       "hex digits"},
      {"{\"api_key\": " + secret + "}",
       "config.json: parse error at line 1, column 13: invalid literal"},
      {"{\"api_key\": \"x\", " + secret + "}",
       "config.json: parse error at line 1, column 18: invalid literal; expected string literal"},
      {"{\"" + secret + "\"}",
       "config.json: parse error at line 1, column 18: unexpected '}'; expected ':'"},
      {"{\"api_key\": -" + secret + "}",
       "config.json: parse error at line 1, column 14: invalid number; expected digit after '-'"},
      {"{\"api_key\": [\"" + secret + "\"]}",
       "config.json: member \"api_key\" holds an array, not a string"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    auto got = DecodeFile(text, "config.json");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), want);
    // Looks for the tail of the secret alone, so a shortened excerpt would be caught too, and the
    // rule still holds if an expected text above is edited.
    EXPECT_EQ(got.error().Text().find("7f3a9c"), std::string::npos);
  }
}

// Bytes that are not UTF-8 and lone surrogate escapes read as U+FFFD instead
// of making the file unreadable.
TEST(DecodeFile, InvalidTextBecomesReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"shortcut\":\"ctrl+\xff\"}", "ctrl+\xef\xbf\xbd"},
      {"{\"shortcut\":\"f1\xc3\"}", "f1\xef\xbf\xbd"},
      {"{\"shortcut\":\"\xed\xa0\x80x\"}", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
      {R"({"shortcut":"a\ud800b"})",
       "a\xef\xbf\xbd"
       "b"},
      {R"({"shortcut":"\udc00\ud83c\udfae"})", "\xef\xbf\xbd\xf0\x9f\x8e\xae"},
      {"{\"sh\xffortcut\":\"f1\",\"shortcut\":\"f2\"}", "f2"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    auto got = DecodeFile(text, "config.json");
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(got->Shortcut, want);
  }
}

}  // namespace
}  // namespace framehold::config
