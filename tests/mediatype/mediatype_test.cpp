// The one table of picture and video types that the import and the media
// service decide by.
#include "internal/mediatype/mediatype.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace framehold;
using namespace std::string_literals;

TEST(Sniff, TellsTypesByContent) {
  struct Case {
    std::string head;
    mediatype::Kind kind;
    std::string_view mime, extension;
  } cases[] = {
      {"\x89PNG\r\n\x1a\nxxxx", mediatype::Kind::Image, "image/png", ".png"},
      {"\xff\xd8\xff\xe0xxxx", mediatype::Kind::Image, "image/jpeg", ".jpg"},
      {"GIF87axxxx", mediatype::Kind::Image, "image/gif", ".gif"},
      {"GIF89axxxx", mediatype::Kind::Image, "image/gif", ".gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, mediatype::Kind::Image, "image/webp", ".webp"},
      {"\0\0\0\x18"
       "ftypisom\0\0\0\0"s,
       mediatype::Kind::Video, "video/mp4", ".mp4"},
      // Still pictures (and picture sequences) of the same box format.
      {"\0\0\0\x18"
       "ftypheic\0\0\0\0"s,
       mediatype::Kind::None, "", ""},
      {"\0\0\0\x18"
       "ftypmif1\0\0\0\0"s,
       mediatype::Kind::None, "", ""},
      {"\0\0\0\x1c"
       "ftypavif\0\0\0\0"s,
       mediatype::Kind::None, "", ""},
      {"\0\0\0\x1c"
       "ftypavis\0\0\0\0"s,
       mediatype::Kind::None, "", ""},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"s, mediatype::Kind::Video,
       "video/webm", ".webm"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x88matroska"s, mediatype::Kind::None, "", ""},
      {"RIFF\x10\0\0\0WAVEfmt "s, mediatype::Kind::None, "", ""},
      {"\x89PN", mediatype::Kind::None, "", ""},
      {"", mediatype::Kind::None, "", ""},
      {"hello, world", mediatype::Kind::None, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const mediatype::Type t = mediatype::Sniff(c.head);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.mime, c.mime);
    EXPECT_EQ(t.extension, c.extension);
    // Each type found is also the one its MIME type names.
    if (t.kind != mediatype::Kind::None) {
      auto back = mediatype::ByMime(t.mime);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->extension, t.extension);
    }
  }
  EXPECT_FALSE(mediatype::ByMime("application/octet-stream"));
  EXPECT_FALSE(mediatype::ByMime(""));
}

}  // namespace
