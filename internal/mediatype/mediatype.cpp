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
// The ISO base media format ("ftyp" box first) holds MP4 video, but also
// M4A audio, HEIF and AVIF pictures, camera raw files (Canon's CR3) and
// QuickTime movies: the major brand tells MP4 from the others. Compatible
// brands do not: an M4A lists isom and mp42 among them.
bool IsMp4(std::string_view c) {
  if (c.size() < 12 || c.substr(4, 4) != "ftyp"sv) return false;
  const std::string_view brand = c.substr(8, 4);
  for (std::string_view mp4 :
       {"isom"sv, "iso2"sv, "iso3"sv, "iso4"sv, "iso5"sv, "iso6"sv, "iso7"sv, "iso8"sv, "iso9"sv,
        "mp41"sv, "mp42"sv, "avc1"sv, "M4V "sv, "M4VH"sv, "M4VP"sv, "dash"sv, "mmp4"sv, "MSNV"sv}) {
    if (brand == mp4) return true;
  }
  return false;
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
