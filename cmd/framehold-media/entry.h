// What the service records about one stored file.
#pragma once

#include <cstdint>
#include <string>

namespace framehold::media {

struct Entry {
  std::string id;        // 32 lower-case hex digits
  std::string filename;  // as announced by the client; data, never a path
  std::string mimeType;
  std::string mediaType;
  std::int64_t sizeBytes = 0;
  std::string createdAt;  // RFC 3339, UTC
  std::string sha256;     // hex of the file's bytes
  std::string gameName;
  std::string gameLabelID;
  std::string capturedAt;     // RFC 3339 as sent, or empty
  std::int64_t sortTime = 0;  // capture time, else creation time (Unix seconds)
};

}  // namespace framehold::media
