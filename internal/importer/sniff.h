// The kind of a file told from its first bytes; names and extensions are not
// trusted.
#pragma once

#include <string_view>

namespace framehold::importer {

enum class MediaKind { None, Image, Video };

struct Sniffed {
  MediaKind kind = MediaKind::None;
  std::string_view mime;  // "image/png", ...; empty for None
};

// How many leading bytes Sniff needs at most.
inline constexpr std::size_t kSniffBytes = 64;

// PNG, JPEG, WebP and GIF images; MP4 (ISO base media with an "ftyp" box)
// and WebM (EBML with the "webm" document type) videos.
Sniffed Sniff(std::string_view head);

}  // namespace framehold::importer
