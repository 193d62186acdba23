#include "cmd/framehold-media/media_type.h"

namespace framehold::media {
namespace {

constexpr MediaType kTypes[] = {
    {"image/png", "image", ".png"},
    {"image/jpeg", "image", ".jpg"},
    {"image/gif", "image", ".gif"},
    {"image/webp", "image", ".webp"},
    {"video/mp4", "video", ".mp4"},
    {"video/webm", "video", ".webm"},
    {"application/octet-stream", "file", ".bin"},
};

}  // namespace

MediaType DetectMediaType(std::string_view c) {
  using namespace std::string_view_literals;
  if (c.starts_with("\x89PNG\r\n\x1a\n"sv)) return kTypes[0];
  if (c.starts_with("\xff\xd8\xff"sv)) return kTypes[1];
  if (c.starts_with("GIF87a"sv) || c.starts_with("GIF89a"sv)) return kTypes[2];
  if (c.size() >= 12 && c.starts_with("RIFF"sv) && c.substr(8, 4) == "WEBP"sv) return kTypes[3];
  if (c.size() >= 12 && c.substr(4, 4) == "ftyp"sv) return kTypes[4];
  if (c.starts_with("\x1a\x45\xdf\xa3"sv)) return kTypes[5];
  return kTypes[6];
}

MediaType MediaTypeOf(std::string_view mime) {
  for (const MediaType& t : kTypes) {
    if (t.mime == mime) return t;
  }
  return kTypes[6];
}

}  // namespace framehold::media
