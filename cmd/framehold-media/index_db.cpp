/*
 * Keeps the media entries in one SQLite table. Open sets up the connection step by step and hands
 * it out only once the table is there. Insert wraps InsertLocked in a transaction under writer_,
 * so a batch is added as a whole or not at all; All reads without taking that lock. DbError takes
 * its text from the connection's latest error, so it has to run before another call on the
 * connection replaces it.
 */
#include "cmd/framehold-media/index_db.h"

namespace framehold::media {
namespace {

struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS media ("
    " id TEXT PRIMARY KEY NOT NULL,"
    " filename TEXT NOT NULL,"
    " mime_type TEXT NOT NULL,"
    " media_type TEXT NOT NULL,"
    " size_bytes INTEGER NOT NULL,"
    " created_at TEXT NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " game_name TEXT NOT NULL,"
    " game_label_id TEXT NOT NULL,"
    " captured_at TEXT NOT NULL)";

// A NULL becomes an empty string. The length is asked for after the text, since fetching the text
// may convert the value and change its size.
std::string Column(sqlite3_stmt* s, int i) {
  const auto* text = sqlite3_column_text(s, i);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

// SQLITE_TRANSIENT makes SQLite copy the text, so it need not outlive the call. Parameters count
// from 1, while the columns read by Column count from 0.
int Bind(sqlite3_stmt* s, int i, const std::string& text) {
  return sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

common::Error IndexDb::DbError(std::string_view what) const {
  return common::Error("index: " + std::string(what) + ": " + sqlite3_errmsg(db_.get()));
}

common::Status IndexDb::Exec(const char* sql) const {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return common::Fail(DbError(sql));
  }
  return {};
}

common::Result<std::unique_ptr<IndexDb>> IndexDb::Open(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Wrapped before rc is checked: a failed open usually still yields a handle, which holds the
  // error text and must be closed.
  std::unique_ptr<IndexDb> db(new IndexDb(raw));
  if (rc != SQLITE_OK) return common::Fail(db->DbError("open " + path));
  // A call that meets another connection's lock retries for up to 5 seconds before it fails as
  // busy.
  sqlite3_busy_timeout(raw, 5000);
  // journal_mode answers with the mode it is in; anything but "wal" means
  // the file system refused it.
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(raw, "PRAGMA journal_mode=WAL", -1, &s, nullptr) != SQLITE_OK) {
      return common::Fail(db->DbError("journal mode"));
    }
    Statement stmt(s);
    if (sqlite3_step(s) != SQLITE_ROW || Column(s, 0) != "wal") {
      return common::Fail("index: " + path + " cannot use write-ahead logging");
    }
  }
  if (auto st = db->Exec("PRAGMA synchronous=FULL"); !st) return common::Fail(st.error());
  if (auto st = db->Exec(kSchema); !st) return common::Fail(st.error());
  return db;
}

common::Result<std::vector<Entry>> IndexDb::All() const {
  sqlite3_stmt* s = nullptr;
  // The order of the columns here fixes the numbers 0 to 9 used below; change both together.
  if (sqlite3_prepare_v2(db_.get(),
                         "SELECT id, filename, mime_type, media_type, size_bytes, created_at,"
                         " sha256, game_name, game_label_id, captured_at FROM media ORDER BY rowid",
                         -1, &s, nullptr) != SQLITE_OK) {
    return common::Fail(DbError("read"));
  }
  Statement stmt(s);
  std::vector<Entry> out;
  int rc = 0;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    Entry e;
    e.id = Column(s, 0);
    e.filename = Column(s, 1);
    e.mimeType = Column(s, 2);
    e.mediaType = Column(s, 3);
    e.sizeBytes = sqlite3_column_int64(s, 4);
    e.createdAt = Column(s, 5);
    e.sha256 = Column(s, 6);
    e.gameName = Column(s, 7);
    e.gameLabelID = Column(s, 8);
    e.capturedAt = Column(s, 9);
    out.push_back(std::move(e));
  }
  // Any other code means the rows ended early, and a partial list must not pass for the whole
  // index.
  if (rc != SQLITE_DONE) return common::Fail(DbError("read"));
  return out;
}

common::Status IndexDb::Insert(const std::vector<Entry>& entries) {
  std::lock_guard lock(writer_);
  // IMMEDIATE takes the write lock now, so a busy database shows before any row is written.
  if (auto st = Exec("BEGIN IMMEDIATE"); !st) return st;
  auto st = InsertLocked(entries);
  if (st) st = Exec("COMMIT");
  // Also undoes a failed COMMIT, which can leave the transaction open. The result is dropped so
  // that the caller sees the first error.
  if (!st) (void)Exec("ROLLBACK");
  return st;
}

common::Status IndexDb::InsertLocked(const std::vector<Entry>& entries) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_.get(),
                         "INSERT OR IGNORE INTO media (id, filename, mime_type, media_type,"
                         " size_bytes, created_at, sha256, game_name, game_label_id, captured_at)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &s, nullptr) != SQLITE_OK) {
    return common::Fail(DbError("insert"));
  }
  Statement stmt(s);
  for (const Entry& e : entries) {
    sqlite3_reset(s);
    // SQLITE_OK is 0, so the chain stops at the first failed bind and the step runs only with all
    // ten values set. A row skipped for a known id also ends in SQLITE_DONE.
    if (Bind(s, 1, e.id) || Bind(s, 2, e.filename) || Bind(s, 3, e.mimeType) ||
        Bind(s, 4, e.mediaType) || sqlite3_bind_int64(s, 5, e.sizeBytes) ||
        Bind(s, 6, e.createdAt) || Bind(s, 7, e.sha256) || Bind(s, 8, e.gameName) ||
        Bind(s, 9, e.gameLabelID) || Bind(s, 10, e.capturedAt) || sqlite3_step(s) != SQLITE_DONE) {
      return common::Fail(DbError("insert"));
    }
  }
  return {};
}

}  // namespace framehold::media
