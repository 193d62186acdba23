// The stored media of the local service: files under DIR/media named by a
// generated id (never by anything a client sent), and DIR/index.db (SQLite)
// with what the service reports about them, so that a restart keeps
// everything. A file is written under a temporary name, flushed and renamed
// before its row is committed; at start-up every file of DIR/media that no
// row names is removed, so a crash at any point leaves neither an orphan nor
// a row without its file. An index.json from before the database is moved
// into it on the first start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/framehold-media/entry.h"
#include "cmd/framehold-media/index_db.h"
#include "internal/common/error.h"
#include "internal/common/timefmt.h"

namespace framehold::media {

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
  common::Status MigrateJson();
  common::Status Load();
  void RemoveOrphans() const;

  const std::string dir_;
  const std::int64_t limit_;
  std::unique_ptr<IndexDb> db_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // guarded by mu_
  std::int64_t used_ = 0;       // guarded by mu_; includes uploads being stored
};

}  // namespace framehold::media
