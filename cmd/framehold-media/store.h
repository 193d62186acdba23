// The stored media of the local service: files under DIR/media named by a
// generated id (never by anything a client sent), and DIR/index.json with
// what the service reports about them, so that a restart keeps everything.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/timefmt.h"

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

struct NewMedia {
  std::string_view content;
  std::string filename;
  std::string gameName;
  std::string gameLabelID;
  std::optional<common::ZonedTime> capturedAt;
};

// Error code of an upload that would pass the storage limit.
inline constexpr std::string_view kCodeLimit = "limit";

class Store {
 public:
  // Opens (creating when missing) the data folder and reads its index.
  static common::Result<std::unique_ptr<Store>> Open(const std::string& dir, std::int64_t limit);

  common::Result<Entry> Add(const NewMedia& media);
  std::vector<Entry> Entries() const;
  std::optional<Entry> Find(std::string_view id) const;
  std::string PathOf(const Entry& e) const;
  std::int64_t Used() const;
  std::int64_t Limit() const { return limit_; }

 private:
  Store(std::string dir, std::int64_t limit) : dir_(std::move(dir)), limit_(limit) {}
  common::Status Load();
  common::Status SaveLocked() const;

  const std::string dir_;
  const std::int64_t limit_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // guarded by mu_
  std::int64_t used_ = 0;       // guarded by mu_
};

}  // namespace framehold::media
