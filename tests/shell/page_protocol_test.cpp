/*
 * Tests the two things that pass between the shell and its page program: the one-line messages of
 * Encode and Decode, and the command line of PageProgramArgs. Both are checked in the same manner,
 * first that a value survives the trip out and back, then that anything malformed is refused.
 * Decode only says that it refused, while ParsePageProgramArgs also gives the reason as text.
 */
#include "internal/shell/page_protocol.h"

#include <gtest/gtest.h>

#include "internal/shell/page_program.h"

namespace framehold::shell {
namespace {

TEST(PageProtocol, EveryMessageComesBackAsItWent) {
  // The second id is the largest 64-bit unsigned value, which would be rounded if it went through
  // a double. Its text holds a line break, quotes and a backslash, all of which need escaping.
  const PageMessage messages[] = {
      PageCall{1, R"({"name":"tray.Service.GetState","args":[]})"},
      PageCall{18446744073709551615u, "line\nbreak \"quoted\" \\ ünïcode"},
      PageReply{7, CallReply{true, "{}"}},
      PageReply{8, CallReply{false, R"({"message":"x","cause":{},"kind":"RuntimeError"})"}},
      PageScheme{true},
      PageScheme{false},
  };
  for (const PageMessage& m : messages) {
    const std::string line = Encode(m);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;  // one message, one line
    const auto back = Decode(line);
    ASSERT_TRUE(back.has_value()) << line;
    // The index shows that the same kind of message came back; the encoded texts are then compared
    // in place of the fields.
    ASSERT_EQ(back->index(), m.index()) << line;
    EXPECT_EQ(Encode(*back), line);
  }
}

TEST(PageProtocol, InvalidTextIsReplacedNotLost) {
  // The byte 0xff cannot occur in valid UTF-8. It comes back as EF BF BD, the encoding of U+FFFD,
  // with the text around it intact.
  const std::string line = Encode(PageReply{3, CallReply{true, "bad \xff byte"}});
  const auto back = Decode(line);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<PageReply>(*back).reply.text, "bad \xEF\xBF\xBD byte");
}

TEST(PageProtocol, AnythingElseIsRefused) {
  // Ids must be non-negative integers, fields must have the right type, and a missing or an extra
  // field is enough to refuse the message.
  for (const char* line :
       {"", "not json", "[]", "{}", R"({"call":-1,"message":"m"})", R"({"call":1.5,"message":"m"})",
        R"({"call":"1","message":"m"})", R"({"call":1})", R"({"call":1,"message":2})",
        R"({"call":1,"message":"m","extra":0})", R"({"reply":1,"ok":true})",
        R"({"reply":1,"ok":"yes","text":""})", R"({"dark":1})"}) {
    EXPECT_FALSE(Decode(line).has_value()) << line;
  }
}

TEST(PageProgramArgs, ParsedBackFromWhatTheProgramPasses) {
  PageProgramArgs args;
  args.embed = 0x2a00007;
  args.fd = 3;
  args.assetRoot = "/org/framehold/Framehold/assets";
  args.url = "/index.html?x=1 y";
  args.dark = true;
  // ToArgv gives the arguments without a program name, ready for the parser. The space in the url
  // survives because no shell splits the list.
  auto back = ParsePageProgramArgs(args.ToArgv());
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->embed, args.embed);
  EXPECT_EQ(back->fd, 3);
  EXPECT_EQ(back->assetRoot, args.assetRoot);
  EXPECT_EQ(back->url, args.url);
  EXPECT_TRUE(back->dark);
  EXPECT_FALSE(back->developerExtras);
}

TEST(PageProgramArgs, BadArgumentsAreRefusedWithTheReason) {
  using Args = std::vector<std::string>;
  // The shortest accepted command line. Apart from the empty list, the cases below each spoil it
  // in one place.
  const Args ok = {"--embed", "5", "--fd", "3", "--asset-root", "/r"};
  EXPECT_TRUE(ParsePageProgramArgs(ok).has_value());
  const struct {
    Args argv;
    const char* error;
  } cases[] = {
      {{}, "page: --embed is required"},
      {{"--embed", "5", "--asset-root", "/r"}, "page: --fd is required"},
      {{"--embed", "5", "--fd", "3"}, "page: --asset-root is required"},
      {{"--embed", "0", "--fd", "3", "--asset-root", "/r"},
       "page: --embed takes a window id, got \"0\""},
      {{"--embed", "5x", "--fd", "3", "--asset-root", "/r"},
       "page: --embed takes a window id, got \"5x\""},
      {{"--embed", "5", "--fd", "1", "--asset-root", "/r"},
       "page: --fd takes a descriptor above 2, got \"1\""},
      {{"--embed", "5", "--fd", "3", "--asset-root"}, "page: --asset-root needs a value"},
      {{"--embed", "5", "--fd", "3", "--asset-root", "/r", "--x", "1"},
       "page: unknown argument \"--x\""},
  };
  for (const auto& c : cases) {
    auto got = ParsePageProgramArgs(c.argv);
    // Stops here on an unexpected success, since error() may only be called on a failed result.
    ASSERT_FALSE(got.has_value()) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace framehold::shell
