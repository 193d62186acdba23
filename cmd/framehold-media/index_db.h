// The index of stored media in SQLite: one row per acknowledged upload.
// The database runs in WAL mode with synchronous=FULL: a commit returns only
// after the log is on disk, so an upload is acknowledged only once its row
// would survive a power cut. NORMAL would save one fsync per upload but may
// lose the last commits on power loss, leaving an acknowledged upload missing
// (and its file removed as an orphan at the next start).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/framehold-media/entry.h"
#include "internal/common/error.h"

namespace framehold::media {

class IndexDb {
 public:
  // Opens (creating when missing) the database file and its table.
  static common::Result<std::unique_ptr<IndexDb>> Open(const std::string& path);

  // Every row, in the order they were added.
  common::Result<std::vector<Entry>> All() const;
  // Adds the entries in one transaction; rows whose id is already there
  // stay as they are, so that an interrupted migration can run again.
  common::Status Insert(const std::vector<Entry>& entries);

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit IndexDb(sqlite3* db) : db_(db) {}
  common::Status InsertLocked(const std::vector<Entry>& entries);
  common::Status Exec(const char* sql) const;
  common::Error DbError(std::string_view what) const;

  // Serialized mode: one connection shared by the service's threads.
  std::unique_ptr<sqlite3, Close> db_;
  // One transaction at a time on the shared connection; SQLite admits only
  // one writer anyway.
  std::mutex writer_;
};

}  // namespace framehold::media
