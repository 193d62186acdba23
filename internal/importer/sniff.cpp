/*
 * Tells the media type by comparing the leading bytes with known signatures, the first match
 * deciding. Content that matches none gives the default, kind None.
 */
#include "internal/importer/sniff.h"

namespace framehold::importer {

Sniffed Sniff(std::string_view c) {
  using namespace std::string_view_literals;
  if (c.starts_with("\x89PNG\r\n\x1a\n"sv)) return {MediaKind::Image, "image/png"};
  if (c.starts_with("\xff\xd8\xff"sv)) return {MediaKind::Image, "image/jpeg"};
  if (c.starts_with("GIF87a"sv) || c.starts_with("GIF89a"sv))
    return {MediaKind::Image, "image/gif"};
  // RIFF also heads WAV and AVI files, so the form type at offset 8 decides.
  if (c.size() >= 12 && c.starts_with("RIFF"sv) && c.substr(8, 4) == "WEBP"sv) {
    return {MediaKind::Image, "image/webp"};
  }
  // Image brands of the ISO format (HEIF/AVIF) are not videos.
  if (c.size() >= 12 && c.substr(4, 4) == "ftyp"sv) {
    const std::string_view brand = c.substr(8, 4);
    if (brand != "heic"sv && brand != "heix"sv && brand != "mif1"sv && brand != "avif"sv &&
        brand != "msf1"sv) {
      return {MediaKind::Video, "video/mp4"};
    }
  }
  // Other Matroska files share these four bytes; without "webm" near the start they stay None.
  if (c.starts_with("\x1a\x45\xdf\xa3"sv) &&
      c.substr(0, kSniffBytes).find("webm"sv) != std::string_view::npos) {
    return {MediaKind::Video, "video/webm"};
  }
  return {};
}

}  // namespace framehold::importer
