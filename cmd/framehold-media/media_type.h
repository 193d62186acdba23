// The type of an upload, told from its first bytes; the announced file name
// and the part's Content-Type are not trusted. What the shared table does not
// know is stored as a plain file.
#pragma once

#include <string_view>

namespace framehold::media {

struct MediaType {
  std::string_view mime;       // "image/png", ...
  std::string_view kind;       // "image", "video" or "file"
  std::string_view extension;  // of the stored file, with the dot
};

MediaType DetectMediaType(std::string_view content);

// The type that goes with a stored MIME type (for files named by the index).
MediaType MediaTypeOf(std::string_view mime);

}  // namespace framehold::media
