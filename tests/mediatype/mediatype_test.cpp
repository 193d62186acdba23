// The one table of picture and video types that the import and the media
// service decide by.
#include "internal/mediatype/mediatype.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace framehold;
using namespace std::string_literals;

// Bytes from their hexadecimal digits, as a file's header is shown by xxd.
std::string Hex(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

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
      // ISO base media files as their makers write them: the major brand
      // decides, whatever the compatible brands say.
      {Hex("000000206674797069736f6d0000020069736f6d69736f32617663316d703431"),  // ffmpeg
       mediatype::Kind::Video, "video/mp4", ".mp4"},
      {Hex("00000018667479706d7034320000000069736f6d6d703432"),  // a phone
       mediatype::Kind::Video, "video/mp4", ".mp4"},
      {Hex("0000001c667479704d345620000000014d3456204d3441206d70343269736f6d"),  // iTunes video
       mediatype::Kind::Video, "video/mp4", ".mp4"},
      {Hex("0000001866747970646173680000000069736f366d703431"),  // a DASH segment
       mediatype::Kind::Video, "video/mp4", ".mp4"},
      {Hex("000000186674797069736f350000020069736f3561766331"), mediatype::Kind::Video, "video/mp4",
       ".mp4"},
      {Hex("00000020667479704d344120000000004d3441206d70343269736f6d00000000"),  // M4A
       mediatype::Kind::None, "", ""},
      {Hex("000000186674797063727820000000016372782069736f6d"),  // Canon CR3
       mediatype::Kind::None, "", ""},
      {Hex("0000001466747970717420202005030071742020"),  // QuickTime
       mediatype::Kind::None, "", ""},
      {Hex("0000001466747970336770340000000069736f6d"),  // 3GPP
       mediatype::Kind::None, "", ""},
      // Still pictures (and picture sequences) of the same box format.
      {Hex("000000186674797068656963000000006d69663168656963"), mediatype::Kind::None, "", ""},
      {Hex("00000018667479706d696631000000006d696631"), mediatype::Kind::None, "", ""},
      {Hex("0000001c667479706176696600000000617669666d6966316d696166"), mediatype::Kind::None, "",
       ""},
      {Hex("0000001c66747970617669730000000061766973"), mediatype::Kind::None, "", ""},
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
