// Client of the media service's HTTP protocol: uploads, storage usage and the
// hashes of stored media. One call is one HTTP exchange; nothing is retried
// or cached here. A Client never changes after New and may be used from many
// threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "internal/common/error.h"
#include "internal/common/timefmt.h"

namespace framehold::api {

struct UploadResult {
  std::string ID;              // "id"
  std::string Filename;        // "filename"
  std::string MimeType;        // "mime_type"
  std::string MediaType;       // "media_type"
  std::int64_t SizeBytes = 0;  // "size_bytes"
  std::string CreatedAt;       // "created_at", not parsed
};

struct UsageInfo {
  std::int64_t Used = 0;    // "used"
  std::int64_t Limit = 0;   // "limit"
  std::string Tier;         // "tier"
  bool AllowVideo = false;  // "allow_video"
};

class Client {
 public:
  Client(std::string baseURL, std::string apiKey);

  common::Result<UploadResult> Upload(std::span<const std::uint8_t> content,
                                      std::string_view filename, std::string_view gameName,
                                      std::optional<common::ZonedTime> capturedAt) const;
  common::Result<UploadResult> UploadFile(const std::string& filePath, std::string_view gameName,
                                          std::optional<common::ZonedTime> capturedAt) const;
  // Uploads `content`, which the caller read from filePath, exactly as
  // UploadFile would upload that file (same file name, same folder label
  // when gameName is empty): for callers that must send the very bytes they
  // have looked at, not what the file holds by the time it is read again.
  common::Result<UploadResult> UploadRead(const std::string& filePath,
                                          std::span<const std::uint8_t> content,
                                          std::string_view gameName,
                                          std::optional<common::ZonedTime> capturedAt) const;
  common::Result<UsageInfo> GetUsage() const;
  common::Result<std::unordered_set<std::string>> GetMediaHashes() const;

  const std::string& BaseURL() const { return baseURL_; }

 private:
  // Appends the upload's content to the body being written.
  using ContentReader = std::function<common::Status(std::string& out)>;

  // The common body of Upload and UploadFile. Sends gameName as "game_name"
  // when it is not empty, else labelID as "game_label_id" when that is not
  // empty, else no game field.
  common::Result<UploadResult> upload(const ContentReader& content, std::size_t sizeHint,
                                      std::string_view filename, std::string_view gameName,
                                      std::string_view labelID,
                                      std::optional<common::ZonedTime> capturedAt) const;

  std::string baseURL_;
  std::string apiKey_;
};

// The HTTP status of an error that a non-success reply caused (code
// kCodeServer); 0 for any other error.
long ServerStatus(const common::Error& err);

// False when the upload that failed with err surely stored nothing: the
// service answered with another status, or no connection was made. True
// otherwise (a reply lost, a time-out): it may have been stored.
bool MaybeStored(const common::Error& err);

// Makes a client; never fails and touches no network.
Client New(std::string baseURL, std::string apiKey);

}  // namespace framehold::api
