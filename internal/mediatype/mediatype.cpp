#include "internal/mediatype/mediatype.h"

namespace framehold::mediatype {
namespace {

using namespace std::string_view_literals;

bool IsPng(std::string_view c) { return c.starts_with("\x89PNG\r\n\x1a\n"sv); }
bool IsJpeg(std::string_view c) { return c.starts_with("\xff\xd8\xff"sv); }
bool IsGif(std::string_view c) { return c.starts_with("GIF87a"sv) || c.starts_with("GIF89a"sv); }
bool IsWebp(std::string_view c) {
  return c.size() >= 12 && c.starts_with("RIFF"sv) && c.substr(8, 4) == "WEBP"sv;
}
// HEIF and AVIF pictures share the ISO box format with MP4; their major
// brands say they are still images.
bool IsMp4(std::string_view c) {
  if (c.size() < 12 || c.substr(4, 4) != "ftyp"sv) return false;
  const std::string_view brand = c.substr(8, 4);
  for (std::string_view still :
       {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "mif1"sv, "msf1"sv, "avif"sv, "avis"sv}) {
    if (brand == still) return false;
  }
  return true;
}
// Matroska files other than WebM carry the same EBML header; only the
// document type tells them apart.
bool IsWebm(std::string_view c) {
  return c.starts_with("\x1a\x45\xdf\xa3"sv) &&
         c.substr(0, kSniffBytes).find("webm"sv) != std::string_view::npos;
}

struct Row {
  Type type;
  bool (*matches)(std::string_view head);
};

constexpr Row kTable[] = {
    {{"image/png", Kind::Image, ".png"}, IsPng}, {{"image/jpeg", Kind::Image, ".jpg"}, IsJpeg},
    {{"image/gif", Kind::Image, ".gif"}, IsGif}, {{"image/webp", Kind::Image, ".webp"}, IsWebp},
    {{"video/mp4", Kind::Video, ".mp4"}, IsMp4}, {{"video/webm", Kind::Video, ".webm"}, IsWebm},
};

}  // namespace

Type Sniff(std::string_view head) {
  for (const Row& row : kTable) {
    if (row.matches(head)) return row.type;
  }
  return {};
}

std::optional<Type> ByMime(std::string_view mime) {
  for (const Row& row : kTable) {
    if (row.type.mime == mime) return row.type;
  }
  return std::nullopt;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Image:
      return "image";
    case Kind::Video:
      return "video";
    case Kind::None:
      break;
  }
  return "";
}

}  // namespace framehold::mediatype
