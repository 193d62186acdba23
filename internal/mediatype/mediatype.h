// The type of a picture or video told from its first bytes. Names,
// extensions and announced types are never trusted; the import and the
// media service both decide by this one table.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace framehold::mediatype {

enum class Kind { None, Image, Video };

struct Type {
  std::string_view mime;  // "image/png", ...; empty for None
  Kind kind = Kind::None;
  std::string_view extension;  // of a stored file, with the dot; empty for None
};

// How many leading bytes Sniff looks at, at most.
inline constexpr std::size_t kSniffBytes = 64;

// PNG, JPEG, GIF and WebP images; MP4 (an ISO base media "ftyp" box whose
// major brand is one of MP4's: isom, iso2 to iso9, mp41, mp42, avc1, M4V,
// dash, ...) and WebM (EBML with the "webm" document type) videos; anything
// else is None, other ISO base media files (M4A, HEIF, AVIF, CR3,
// QuickTime) included.
Type Sniff(std::string_view head);

// The type with this MIME type, if the table has it.
std::optional<Type> ByMime(std::string_view mime);

// "image", "video" or "" for None.
std::string_view KindName(Kind kind);

}  // namespace framehold::mediatype
