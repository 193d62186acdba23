/*
 * Looks a type up by content or by MIME name and passes both results through one conversion, so
 * unknown input gives the same plain file type.
 */
#include "cmd/framehold-media/media_type.h"

#include <optional>

#include "internal/mediatype/mediatype.h"

namespace framehold::media {
namespace {

constexpr MediaType kFile = {"application/octet-stream", "file", ".bin"};

MediaType From(const std::optional<mediatype::Type>& t) {
  // A match of kind None counts as no match.
  if (!t || t->kind == mediatype::Kind::None) return kFile;
  return {t->mime, mediatype::KindName(t->kind), t->extension};
}

}  // namespace

MediaType DetectMediaType(std::string_view content) { return From(mediatype::Sniff(content)); }

MediaType MediaTypeOf(std::string_view mime) { return From(mediatype::ByMime(mime)); }

}  // namespace framehold::media
