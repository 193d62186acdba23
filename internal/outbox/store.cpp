/*
 * Keeps captures on disk, a PNG beside a JSON record, and hands them out under a file lock. The
 * record's presence decides whether there is an entry: Keep writes it last, Remove and setAside
 * take it away first, and List, Look and Take go by it. Ids start with the capture time, so the
 * file names alone tell how old the entries are. Take returns a Claim holding the lock on the PNG,
 * and ReadPNG, Update, Remove and SetAside work through that claim. List also clears leftovers of
 * interrupted writes.
 */
#include "internal/outbox/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "internal/common/path.h"
#include "internal/common/syserror.h"
#include "internal/common/text.h"
#include "internal/config/file_io.h"

namespace framehold::outbox {
namespace {

constexpr std::string_view kRecordExt = ".json";
constexpr std::string_view kPNGExt = ".png";
// As a folder with neither extension it is passed over by List and Look, and Keep's byte total
// leaves its contents out.
constexpr const char* kDamaged = "damaged";
// A temporary file or a PNG without its record this old was left by a
// process that ended while writing; younger ones may still be being written.
constexpr auto kLeftOver = std::chrono::hours(1);

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The names in a folder; none when it does not exist.
common::Result<std::vector<std::string>> Names(const std::string& dir) {
  DirPtr d(::opendir(dir.c_str()));
  if (!d) {
    // The folder is made by the first Keep, so until then callers must see an empty outbox rather
    // than an error.
    if (errno == ENOENT) return std::vector<std::string>();
    return std::unexpected(common::SysError("open", dir, errno));
  }
  std::vector<std::string> out;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  return out;
}

bool IsRecordName(std::string_view name) {
  // The bare name ".json" is refused too, so an id has at least one character.
  return !name.starts_with('.') && name.ends_with(kRecordExt) && name.size() > kRecordExt.size();
}

// The name must have passed IsRecordName: with a shorter one the length subtraction would wrap
// around.
std::string IdOf(std::string_view recordName) {
  return std::string(recordName.substr(0, recordName.size() - kRecordExt.size()));
}

// The capture time that leads an id, Unix seconds.
std::optional<std::int64_t> TimeOfId(std::string_view id) {
  // "001700000000-ab12cd34.json" gives 1700000000: reading stops at the first dash, so an id and a
  // whole file name both work. No dash, a leading dash or a non-digit before it gives none.
  const auto dash = id.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::int64_t v = 0;
  for (char c : id.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Time 1700000000 becomes "001700000000-" and the hex of four random bytes. The zero padding makes
// names sort by time. A negative time becomes 0, because TimeOfId would take its minus sign for
// the dash.
std::string NewId(std::int64_t unixSeconds) {
  unsigned char random[4] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // When the kernel gives no random bytes, the low four bytes of the monotonic clock take their
    // place, lowest first.
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < sizeof random; ++i) {
      random[i] = static_cast<unsigned char>(t >> (8 * i));
    }
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%012lld-",
                static_cast<long long>(std::max<std::int64_t>(0, unixSeconds)));
  return stamp + common::Hex(random);
}

common::Status WriteAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::SysError("write", name, errno));
    }
    // A write may take less than it was given; the remainder goes round again.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes data under a temporary name in dir, flushes it and renames it to
// name; on failure the temporary file is gone.
common::Status WriteWhole(const std::string& dir, const std::string& name, std::string_view data) {
  // List recognises leftovers by the leading dot and ".tmp". Staying in the same folder keeps the
  // rename within one file system, where it replaces the target in one step.
  const std::string temp = dir + "/." + name + ".tmp";
  const std::string target = dir + "/" + name;
  ::unlink(temp.c_str());
  // O_EXCL fails on an existing file, which is why a leftover of the same name is unlinked first.
  common::Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.Get() < 0) return std::unexpected(common::SysError("write", temp, errno));
  auto fail = [&temp](common::Error err) -> common::Status {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(err));
  };
  if (auto w = WriteAll(fd.Get(), data, temp); !w) return fail(w.error());
  // The data must be on disk before the rename; otherwise a crash could leave the final name on an
  // empty or partial file.
  if (::fsync(fd.Get()) != 0) return fail(common::SysError("sync", temp, errno));
  // Release gives up the descriptor, so that it is not closed a second time later, and an error
  // from close still counts as a failed write.
  if (::close(fd.Release()) != 0) return fail(common::SysError("close", temp, errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(common::SysError("rename", target, errno));
  }
  return {};
}

// Renames and unlinks change the folder, so it needs its own flush to make them last through a
// power loss. This is best effort: a failure is not reported.
void SyncDir(const std::string& dir) {
  common::Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Get() >= 0) ::fsync(d.Get());
}

// Rounds up: 1 byte gives 1 MiB, 1048577 bytes give 2 MiB.
std::string MiB(std::int64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

std::string Count(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " capture" : " captures");
}

common::Result<std::optional<std::string>> ReadIfThere(const std::string& path) {
  return config::ReadFileIfExists(path);
}

bool OlderThan(const struct stat& st, std::chrono::seconds age) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A file dated in the future does not count as old.
  return std::chrono::seconds(st.st_mtim.tv_sec) + age < now;
}

}  // namespace

Store::Store(std::string dir, Limits limits) : dir_(std::move(dir)), limits_(limits) {}

std::string Store::Path(const std::string& id, const char* ext) const {
  return dir_ + "/" + id + ext;
}

common::Result<std::string> Store::Keep(std::span<const std::uint8_t> png, Record r) {
  auto names = Names(dir_);
  if (!names) return std::unexpected(names.error());
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (const std::string& name : *names) {
    if (IsRecordName(name)) ++count;
    struct stat st {};
    // Temporary files and stray PNGs count as well, since they take up room; a file that is gone
    // since the listing adds nothing.
    if (::stat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += st.st_size;
  }
  const std::string_view data(reinterpret_cast<const char*>(png.data()), png.size());
  // Hash and size come from the bytes given here, whatever the caller had set, because ReadPNG
  // checks against them later.
  r.sha256 = Sha256Hex(data);
  r.size = static_cast<std::int64_t>(png.size());
  const std::string text = EncodeRecord(r);
  const std::int64_t adding = r.size + static_cast<std::int64_t>(text.size());
  // A limit may be reached but not passed: with maxEntries at 1000, the 1000th entry is kept and
  // the 1001st refused. The test comes before MakeDirs, so a refusal writes nothing.
  if (count + 1 > limits_.maxEntries || bytes + adding > limits_.maxBytes) {
    return common::Fail("the outbox is full: " + Count(count) + ", " + MiB(bytes) + " (at most " +
                        Count(limits_.maxEntries) + ", " + MiB(limits_.maxBytes) + ")");
  }
  if (auto made = config::MakeDirs(dir_, 0700); !made) return std::unexpected(made.error());
  const std::string id = NewId(r.capturedAt.unix_seconds);
  if (auto w = WriteWhole(dir_, id + std::string(kPNGExt), data); !w) {
    return std::unexpected(w.error());
  }
  if (auto w = WriteWhole(dir_, id + std::string(kRecordExt), text); !w) {
    ::unlink(Path(id, ".png").c_str());
    SyncDir(dir_);
    return std::unexpected(w.error());
  }
  SyncDir(dir_);
  return id;
}

common::Result<std::vector<Entry>> Store::List(std::vector<std::string>* damaged) {
  auto names = Names(dir_);
  if (!names) return std::unexpected(names.error());
  std::vector<Entry> out;
  for (const std::string& name : *names) {
    if (!IsRecordName(name)) {
      // What a process that ended while writing left behind.
      struct stat st {};
      const std::string path = dir_ + "/" + name;
      const bool orphan =
          name.starts_with('.')
              ? name.ends_with(".tmp")
              : name.ends_with(kPNGExt) && ::access((path.substr(0, path.size() - kPNGExt.size()) +
                                                     std::string(kRecordExt))
                                                        .c_str(),
                                                    F_OK) != 0;
      // lstat does not follow symbolic links, so a link fails the regular-file test and stays.
      if (orphan && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          OlderThan(st, kLeftOver)) {
        ::unlink(path.c_str());
      }
      continue;
    }
    const std::string id = IdOf(name);
    auto text = ReadIfThere(dir_ + "/" + name);
    // A failed read ends the whole listing, while a record that reads but does not decode is moved
    // aside and the listing goes on.
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;  // removed meanwhile
    auto record = DecodeRecord(**text);
    if (!record) {
      // Nothing can be sent without a record; a claim is not needed, since
      // no other process can read it either.
      std::string line = setAside(id, record.error().Text());
      if (damaged != nullptr) damaged->push_back(std::move(line));
      continue;
    }
    out.push_back(Entry{id, std::move(*record)});
  }
  // Captures from the same second are ordered by id, so repeated listings agree.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    if (a.record.capturedAt.unix_seconds != b.record.capturedAt.unix_seconds) {
      return a.record.capturedAt.unix_seconds < b.record.capturedAt.unix_seconds;
    }
    return a.id < b.id;
  });
  return out;
}

// Opens no record, so one that does not decode still counts until it is moved aside. A folder that
// cannot be read gives an empty summary.
Summary Store::Look() const {
  Summary s;
  auto names = Names(dir_);
  if (!names) return s;
  for (const std::string& name : *names) {
    if (!IsRecordName(name)) continue;
    ++s.count;
    const auto t = TimeOfId(name);
    if (t && (!s.oldest || *t < *s.oldest)) s.oldest = t;
  }
  return s;
}

// The lock sits on the PNG because Update renames a new file over the record, and a lock on the
// old record file would no longer guard the entry.
common::Result<std::optional<Claim>> Store::Take(const std::string& id) {
  Claim c;
  c.entry_.id = id;
  const std::string png = Path(id, ".png");
  c.png_ = common::Fd(::open(png.c_str(), O_RDONLY | O_CLOEXEC));
  if (c.png_.Get() < 0) {
    if (errno == ENOENT) return std::optional<Claim>();
    return std::unexpected(common::SysError("open", png, errno));
  }
  if (::flock(c.png_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<Claim>();
    return std::unexpected(common::SysError("lock", png, errno));
  }
  // Read after the lock: a record that is gone now was removed by whoever
  // held the entry before.
  const std::string path = Path(id, ".json");
  auto text = ReadIfThere(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Claim>();
  auto record = DecodeRecord(**text);
  // The move happens while the lock is still held, and the code "outbox-damaged" sets this apart
  // from the read and lock errors above.
  if (!record) return common::Fail(SetAside(c, record.error().Text()), "outbox-damaged");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // 5 s and 7 ns give 5000000007. If stat fails, the time stays 0.
    c.written_ = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  c.entry_.record = std::move(*record);
  return std::optional<Claim>(std::move(c));
}

common::Result<std::string> Claim::ReadPNG() const {
  const Record& r = entry_.record;
  std::string data;
  struct stat st {};
  if (::fstat(png_.Get(), &st) != 0) return common::Fail(common::ErrnoText(errno));
  // Comparing before the resize keeps a wrong or negative size in the record from deciding how
  // much memory is asked for.
  if (st.st_size != r.size) {
    return common::Fail("the PNG holds " + std::to_string(st.st_size) + " bytes, the record says " +
                        std::to_string(r.size));
  }
  data.resize(static_cast<std::size_t>(r.size));
  std::size_t got = 0;
  while (got < data.size()) {
    // An explicit offset leaves the descriptor's position alone, so the same claim can be read
    // again from the start.
    const ssize_t n =
        ::pread(png_.Get(), data.data() + got, data.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file became shorter after the size check.
    if (n <= 0) return common::Fail("the PNG cannot be read whole");
    got += static_cast<std::size_t>(n);
  }
  if (Sha256Hex(data) != r.sha256) return common::Fail("the PNG does not match its record's hash");
  return data;
}

// If the write fails, the previous record stays in place. The PNG and its lock are not touched.
common::Status Store::Update(Claim& c) {
  const std::string name = c.entry_.id + std::string(kRecordExt);
  if (auto w = WriteWhole(dir_, name, EncodeRecord(c.entry_.record)); !w) return w;
  SyncDir(dir_);
  struct stat st {};
  if (::stat((dir_ + "/" + name).c_str(), &st) == 0) {
    c.written_ = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  return {};
}

common::Status Store::Remove(Claim& c) {
  const std::string record = Path(c.entry_.id, ".json");
  // A record that is already gone counts as removed. If the PNG then cannot be deleted, it is no
  // longer an entry and a later List clears it.
  if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(common::SysError("remove", record, errno));
  }
  ::unlink(Path(c.entry_.id, ".png").c_str());
  SyncDir(dir_);
  return {};
}

std::string Store::SetAside(Claim& c, const std::string& why) { return setAside(c.entry_.id, why); }

std::string Store::setAside(const std::string& id, const std::string& why) {
  const std::string aside = dir_ + "/" + kDamaged;
  std::string line = "outbox: the kept capture " + id + " is damaged (" + why + ")";
  if (auto made = config::MakeDirs(aside, 0700); !made) {
    return line + " and cannot be moved aside: " + made.error().Text();
  }
  // The record goes first: without it the entry is no longer one.
  for (const char* ext : {".json", ".png"}) {
    const std::string from = Path(id, ext);
    const std::string to = aside + "/" + id + ext;
    // A missing file is passed over, so the other half of the pair still moves.
    if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      return line + " and cannot be moved aside: " + common::SysError("rename", from, errno).Text();
    }
  }
  SyncDir(dir_);
  return line + "; moved to " + aside + ", it will not be sent";
}

common::Result<std::string> Folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative or empty value is treated as unset and HOME is tried next.
  if (state != nullptr && state[0] == '/')
    return common::CleanPath(std::string(state) + "/framehold/outbox");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return common::CleanPath(std::string(home) + "/.local/state/framehold/outbox");
  }
  return common::Fail(
      "cannot find the outbox folder: neither $XDG_STATE_HOME (an absolute path) nor $HOME is set");
}

}  // namespace framehold::outbox
