/*
 * Keeps uploads as files in a media folder, with their descriptions in a database and a copy of
 * those in memory. Opening creates the folders, moves an old JSON index into the database, loads
 * the rows and deletes files without a row. Afterwards lookups are answered from memory, while an
 * upload goes to a temporary file, its final name, the database and then the list. The mutex
 * guards the list and the byte count once the store is in use; it is not held during an upload's
 * disk and database work.
 */
#include "cmd/framehold-media/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "cmd/framehold-media/media_type.h"
#include "internal/common/fd.h"
#include "internal/common/log.h"
#include "internal/common/syserror.h"
#include "internal/common/text.h"

namespace framehold::media {
namespace {

using json = nlohmann::json;

// Files being written carry this prefix until they are complete.
constexpr std::string_view kTempPrefix = ".tmp-";

// Exactly 32 lower-case hex digits, the form of 16 bytes in hex. No slash or dot can pass, so an
// id cannot lead out of the media folder.
bool IsId(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

common::Status Sync(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return common::Fail(common::SysError("sync", path, errno));
  return {};
}

// Writes a new file and flushes it to disk before returning.
common::Status WriteDurably(const std::string& path, std::string_view data) {
  // O_EXCL makes an existing file an error instead of overwriting it.
  common::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.Get() < 0) return common::Fail(common::SysError("create", path, errno));
  // write may take fewer bytes than offered, so the loop drops what was written and goes on with
  // the rest.
  while (!data.empty()) {
    const ssize_t n = ::write(fd.Get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::Fail(common::SysError("write", path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (auto st = Sync(fd.Get(), path); !st) return st;
  // Release hands the descriptor over, so the Fd does not close it a second time, and a failure of
  // close can be reported.
  if (::close(fd.Release()) != 0) return common::Fail(common::SysError("close", path, errno));
  return {};
}

// Makes a rename inside dir durable.
common::Status SyncDir(const std::string& dir) {
  common::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return common::Fail(common::SysError("open", dir, errno));
  return Sync(fd.Get(), dir);
}

common::Status MakeDir(const std::string& path) {
  // A folder left by an earlier run is fine; missing parent folders are not created.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    return common::Fail(common::SysError("create folder", path, errno));
  }
  return {};
}

// The capture time decides, then the creation time; 0 if neither parses, which puts the entry
// behind dated ones in the gallery.
std::int64_t SortTime(const Entry& e) {
  if (auto t = common::ParseRfc3339(e.capturedAt)) return t->unix_seconds;
  if (auto t = common::ParseRfc3339(e.createdAt)) return t->unix_seconds;
  return 0;
}

// The name is derived, not stored. If the extension for a MIME type changes, files stored before
// no longer match their entries, and RemoveOrphans deletes them at the next start.
std::string FileName(const Entry& e) {
  return e.id + std::string(MediaTypeOf(e.mimeType).extension);
}

}  // namespace

// The order matters: migration comes before Load so that moved entries are read back, and Load
// before RemoveOrphans, which would otherwise take every stored file for an orphan. A failing step
// returns its error and no store.
common::Result<std::unique_ptr<Store>> Store::Open(const std::string& dir, std::int64_t limit) {
  std::unique_ptr<Store> s(new Store(dir, limit));
  if (auto st = MakeDir(dir); !st) return common::Fail(st.error());
  if (auto st = MakeDir(dir + "/media"); !st) return common::Fail(st.error());
  auto db = IndexDb::Open(dir + "/index.db");
  if (!db) return common::Fail(db.error());
  s->db_ = std::move(*db);
  if (auto st = s->MigrateJson(); !st) return common::Fail(st.error());
  if (auto st = s->Load(); !st) return common::Fail(st.error());
  s->RemoveOrphans();
  return s;
}

// The index of earlier versions: one JSON file rewritten on every upload.
// Its entries go into the database in one transaction; the file is then
// renamed, so that a crash in between only repeats the (idempotent) move.
common::Status Store::MigrateJson() {
  const std::string path = dir_ + "/index.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<Entry> entries;
  try {
    const json index = json::parse(in);
    for (const json& j : index.at("entries")) {
      Entry e;
      e.id = j.value("id", "");
      if (!IsId(e.id)) {
        // Ids become file names; anything else in the index is not trusted.
        common::Log("index: skipping an entry with an invalid id");
        continue;
      }
      e.filename = j.value("filename", "");
      e.mimeType = std::string(MediaTypeOf(j.value("mime_type", "")).mime);
      e.mediaType = j.value("media_type", "");
      e.sizeBytes = j.value("size_bytes", std::int64_t{0});
      e.createdAt = j.value("created_at", "");
      e.sha256 = j.value("sha256", "");
      e.gameName = j.value("game_name", "");
      e.gameLabelID = j.value("game_label_id", "");
      e.capturedAt = j.value("captured_at", "");
      entries.push_back(std::move(e));
    }
  } catch (const std::exception& ex) {
    // Refuse to start rather than lose an index we cannot read.
    return common::Fail("read " + path + ": " + ex.what());
  }
  // The rows must be in the database before the rename, which keeps later starts from reading the
  // JSON file again.
  if (auto st = db_->Insert(entries); !st) return st;
  const std::string done = path + ".migrated";
  if (::rename(path.c_str(), done.c_str()) != 0) {
    return common::Fail(common::SysError("rename", path, errno));
  }
  common::Log("index: moved " + std::to_string(entries.size()) + " entries from " + path +
              " into the database");
  return {};
}

// Runs before the store is handed out, so it takes no lock. The used bytes are summed from the
// rows, not from the files on disk; skipped rows do not count.
common::Status Store::Load() {
  auto all = db_->All();
  if (!all) return common::Fail(all.error());
  for (Entry& e : *all) {
    if (!IsId(e.id)) {
      common::Log("index: skipping an entry with an invalid id");
      continue;
    }
    e.mimeType = std::string(MediaTypeOf(e.mimeType).mime);
    e.sortTime = SortTime(e);
    used_ += e.sizeBytes;
    entries_.push_back(std::move(e));
  }
  return {};
}

// Files that no row names: uploads cut short before their commit (never
// acknowledged) and temporary files of writes that did not finish.
void Store::RemoveOrphans() const {
  std::set<std::string> known;
  for (const Entry& e : entries_) known.insert(FileName(e));
  const std::string media = dir_ + "/media";
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(media.c_str()), ::closedir);
  if (!d) return;
  std::vector<std::string> orphans;
  while (const dirent* ent = ::readdir(d.get())) {
    const std::string name = ent->d_name;
    if (name == "." || name == ".." || known.contains(name)) continue;
    orphans.push_back(name);
  }
  // Deleting waits until the listing is complete, so the folder does not change under readdir. A
  // file that cannot be removed is logged and does not stop the start.
  for (const std::string& name : orphans) {
    const std::string path = media + "/" + name;
    if (::unlink(path.c_str()) == 0) {
      common::Log("index: removed " + common::Quote(name) + ", which no entry names");
    } else {
      common::Log("index: " + common::SysError("remove", path, errno).Text());
    }
  }
}

// May run in several threads at once. The entry is built first, then its bytes are reserved, then
// file and row are written; the entry becomes visible to Find and Entries last.
common::Result<Entry> Store::Add(const NewMedia& media) {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return common::Fail("random id: RAND_bytes failed");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(media.content.data()), media.content.size(),
         digest);
  const MediaType type = DetectMediaType(media.content);

  Entry e;
  e.id = common::Hex(raw);
  e.filename = media.filename;
  e.mimeType = std::string(type.mime);
  e.mediaType = std::string(type.kind);
  e.sizeBytes = static_cast<std::int64_t>(media.content.size());
  e.createdAt = common::Rfc3339({static_cast<std::int64_t>(std::time(nullptr)), 0});
  e.sha256 = common::Hex(digest);
  e.gameName = media.gameName;
  e.gameLabelID = media.gameLabelID;
  if (media.capturedAt) e.capturedAt = common::Rfc3339(*media.capturedAt);
  e.sortTime = SortTime(e);

  // The bytes are reserved before anything is written, so that concurrent
  // uploads cannot pass the limit together; a failure gives them back.
  {
    std::lock_guard lock(mu_);
    // Subtracting from the limit avoids an overflow that adding to used_ could cause. With a limit
    // of 100 and 90 used, 10 bytes pass (90 > 90 is false) and 11 are refused (90 > 89).
    if (used_ > limit_ - e.sizeBytes) {
      return common::Fail("storage limit reached", std::string(kCodeLimit));
    }
    used_ += e.sizeBytes;
  }
  auto release = [&] {
    std::lock_guard lock(mu_);
    used_ -= e.sizeBytes;
  };

  const std::string dir = dir_ + "/media";
  const std::string path = PathOf(e);
  const std::string temp = dir + "/" + std::string(kTempPrefix) + e.id;
  common::Status st = WriteDurably(temp, media.content);
  // Both names are in the same folder, so the rename is atomic and the final name never shows a
  // partial file.
  if (st && ::rename(temp.c_str(), path.c_str()) != 0) {
    st = common::Fail(common::SysError("rename", temp, errno));
  }
  // The folder is synced before the row is inserted, so a committed row does not name a file whose
  // rename a crash could undo.
  if (st) st = SyncDir(dir);
  if (st) st = db_->Insert({e});
  // Either name may exist, depending on the step that failed, so both are removed before the bytes
  // are given back.
  if (!st) {
    ::unlink(temp.c_str());
    ::unlink(path.c_str());
    release();
    return common::Fail(st.error());
  }
  std::lock_guard lock(mu_);
  entries_.push_back(e);
  return e;
}

// Returns a copy, so callers can sort or walk it without holding the lock.
std::vector<Entry> Store::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

std::optional<Entry> Store::Find(std::string_view id) const {
  std::lock_guard lock(mu_);
  for (const Entry& e : entries_) {
    if (e.id == id) return e;
  }
  return std::nullopt;
}

std::string Store::PathOf(const Entry& e) const { return dir_ + "/media/" + FileName(e); }

// Includes bytes reserved by uploads still being written.
std::int64_t Store::Used() const {
  std::lock_guard lock(mu_);
  return used_;
}

}  // namespace framehold::media
