/*
 * Finds files, decides which contents are new and uploads those. Execute walks the roots and then
 * follows the watcher; both hand their files to Offer, which queues a file of a unique size
 * directly and leaves files of equal size to ChooseAmong. The pool's workers run Process, which
 * reads the file through Examine, claims its hash in dedup_ and calls Upload. A claim made in
 * ChooseAmong reaches Process through chosen_, and a claim is released when its file has changed
 * or its upload fails, so that another copy can still go out.
 */
#include "internal/importer/run.h"

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "internal/api/label.h"
#include "internal/api/transport.h"
#include "internal/common/timefmt.h"
#include "internal/engine/engine.h"
#include "internal/importer/name_time.h"
#include "internal/importer/read.h"
#include "internal/importer/thumbnails.h"
#include "internal/importer/walk.h"
#include "internal/mediatype/mediatype.h"

namespace framehold::importer {
namespace {

// The media service takes requests of at most 512 MiB.
constexpr std::size_t kMaxFileBytes = std::size_t{500} << 20;
// A file modified less than this long before a walk began may still be being written.
constexpr auto kQuiet = std::chrono::seconds(2);

using Json = Report::Json;

// Uses lstat, so a symbolic link whose target is gone is not missing: the link itself is there.
// Errors other than ENOENT, such as a folder without access, do not count as missing either.
bool Missing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Json WithHash(const std::string& hash) {
  Json d;
  d["sha256"] = hash;
  return d;
}

}  // namespace

// Sources are compared with >, so a stronger one must be the greater NameSource value. Among equal
// sources /a/x.png wins over /b/x.png. An empty span gives 0, which is no valid index.
std::size_t Strongest(std::span<const Copy> copies) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < copies.size(); ++i) {
    const Copy &c = copies[i], &b = copies[best];
    if (c.source > b.source || (c.source == b.source && c.path < b.path)) best = i;
  }
  return best;
}

// Only the latest version of each path is kept, so a file that goes back to an earlier state
// counts as new again.
bool Run::Seen::Note(const std::string& path, const struct stat& st) {
  std::lock_guard lock(mu_);
  auto it = seen_.find(path);
  if (it != seen_.end() && SameVersion(it->second, st)) return false;
  seen_[path] = st;
  return true;
}

// Client, settings and report are held by reference and must outlive the run.
Run::Run(const api::Client& client, const Settings& s, std::unordered_set<std::string> stored,
         Report& report)
    : client_(client),
      s_(s),
      namer_(s.game),
      dedup_(std::move(stored)),
      report_(report),
      pool_(s.jobs, [this](const std::string& path) { Process(path); }) {}

// Without a watcher this is one walk followed by the draining of the queue. With one, the loop
// ends only when the pool stops.
void Run::Execute(Watcher* watcher, int wake) {
  Walk(s_.roots, watcher, s_.roots);
  while (watcher != nullptr && !pool_.Stopping()) {
    auto found = watcher->Next(wake);
    // After an overflow the reports are incomplete, so the roots are walked again; versions
    // already taken are turned away in Offer. No names are passed, so a root that cannot be read
    // now is skipped, not failed.
    if (found.overflow) Walk(s_.roots, watcher);
    if (!found.folders.empty()) Walk(found.folders, watcher);
    std::vector<Found> files;
    for (const std::string& path : found.complete) {
      struct stat st {};
      // The file may have gone or changed since it was reported. One that is gone is dropped
      // without a line in the report.
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back({path, st});
    }
    Offer(std::move(files));
  }
  pool_.Close();
  pool_.Join();
}

// A path named on the command line that cannot be read, or is neither file
// nor folder, fails the run; what a walk meets on the way is only skipped.
// With a watcher, every folder is watched before it is listed, files still
// being written are left to it, and a named path that is not there yet is
// awaited.
void Run::Walk(std::span<const std::string> paths, Watcher* watcher,
               std::span<const std::string> named) {
  const auto started = std::chrono::system_clock::now();
  std::vector<Found> files;
  WalkVisitor v;
  v.folder = [&](const std::string& dir) {
    if (watcher != nullptr) (void)watcher->Add(dir);
  };
  v.file = [&](const std::string& path, const struct stat& st) {
    if (watcher != nullptr) {
      const auto mtime = std::chrono::system_clock::time_point(
          std::chrono::seconds(st.st_mtim.tv_sec) +
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      // The start is taken before the walk, so files written during a long walk are caught too.
      // For a walk begun at 12:00:00, a file of 11:59:59 goes to the watcher and one of 11:59:57
      // is taken now.
      if (mtime > started - kQuiet) return watcher->Settle(path, st);
    }
    files.push_back({path, st});
  };
  v.skipped = [&](const std::string& path, const common::Error& why) {
    // Each outcome below counts a file as done, so it has to be counted as found first.
    report_.Found(0);
    if (std::find(named.begin(), named.end(), path) == named.end()) {
      return report_.Skipped(path, 0, "unreadable: " + why.Text());
    }
    if (watcher != nullptr && Missing(path)) {
      if (auto awaited = watcher->Await(path); !awaited) {
        return report_.Failed(path, 0, why.Text() + "; " + awaited.error().Text());
      }
      return report_.Skipped(path, 0, "not there yet: watched until it appears");
    }
    report_.Failed(path, 0, why.Text());
  };
  v.stop = [&] { return pool_.Stopping(); };
  importer::Walk(paths, v);
  Offer(std::move(files));
}

void Run::Offer(std::vector<Found> files) {
  // Copies of one content have one size: only files that share their size
  // with another are read before any of them is queued.
  std::map<off_t, std::vector<Found>> bySize;
  for (Found& f : files) {
    if (IsSteamThumbnail(f.path)) {
      // Said once per version, like any other file.
      if (!pool_.Stopping() && thumbnails_.Note(f.path, f.st)) {
        report_.Found(f.st.st_size);
        report_.Skipped(f.path, f.st.st_size, "Steam thumbnail");
      }
      continue;
    }
    // Marks the version as taken before it is read, so a second report of it is turned away here.
    // This is why the paths are later passed to Queue and not to the pool's own Offer, which would
    // refuse them.
    if (!pool_.Note(f.path, f.st)) continue;
    report_.Found(f.st.st_size);
    bySize[f.st.st_size].push_back(std::move(f));
  }
  std::vector<std::vector<Found>> shared;
  // For sizes 10, 20 and 20 the first file is queued at once and the other two form a group.
  // Groups wait until this loop is done, so the workers have uploads to do while the groups are
  // read.
  for (auto& [size, same] : bySize) {
    if (same.size() == 1) {
      (void)pool_.Queue(same.front().path);
    } else {
      shared.push_back(std::move(same));
    }
  }
  for (auto& same : shared) ChooseAmong(std::move(same));
}

// Blocks until the whole group is read, then claims each distinct hash and queues one copy of it.
// Three files with hashes A, A and B make two claims: one for the better copy of A, one for B.
void Run::ChooseAmong(std::vector<Found> same) {
  // Read and hashed `jobs` at a time, beside the uploads under way.
  std::vector<std::optional<Chosen>> seen(same.size());
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    // Each thread draws its own index from next and writes only that element of seen, so no lock
    // is needed.
    for (std::size_t i; (i = next++) < same.size() && !pool_.Stopping();) {
      report_.Started(same[i].path);
      // A file that Examine rejects has been reported there and stays empty in seen. Only stat and
      // hash are kept, not the bytes; Process reads the chosen copy again.
      if (auto e = Examine(same[i].path, nullptr)) seen[i] = Chosen{e->st, e->hash};
    }
  };
  {
    // The jthreads join at the end of this block, so seen is complete before it is grouped.
    std::vector<std::jthread> helpers;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(s_.jobs), same.size());
    // Starts at 1 because the calling thread works too: 4 jobs and 3 files make 2 helpers.
    for (std::size_t t = 1; t < n; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        // When no more threads can be made, those already running and this one do the work.
        break;
      }
    }
    work();
  }

  std::map<std::string, std::vector<std::size_t>> byHash;
  for (std::size_t i = 0; i < same.size(); ++i) {
    if (seen[i]) byHash[seen[i]->hash].push_back(i);
  }
  for (const auto& [hash, which] : byHash) {
    std::vector<Copy> copies;
    for (const std::size_t i : which)
      copies.push_back({same[i].path, namer_.Named(same[i].path).source});
    // Strongest gives a position in copies, which runs parallel to which: for which = {2, 5} a
    // result of 1 means file 5.
    const std::size_t best = which[Strongest(copies)];
    const Dedup::Claim claim = dedup_.Take(hash, same[best].path);
    for (const std::size_t i : which) {
      const auto size = static_cast<std::int64_t>(seen[i]->st.st_size);
      if (claim.outcome == Dedup::Outcome::Stored) {
        report_.Skipped(same[i].path, size, "already stored", WithHash(hash));
      } else if (claim.outcome == Dedup::Outcome::Duplicate || i != best) {
        Json d = WithHash(hash);
        d["same_as"] =
            claim.outcome == Dedup::Outcome::Duplicate ? claim.firstPath : same[best].path;
        report_.Skipped(same[i].path, size, "duplicate", d);
      }
    }
    if (claim.outcome != Dedup::Outcome::Send) continue;
    {
      // Has to be stored before the path is queued: a worker may start on it at once, and without
      // the entry it would try to claim a hash that is already claimed.
      std::lock_guard lock(chosenMu_);
      chosen_[same[best].path] = *seen[best];
    }
    // The pool is stopping or closed, so this copy will not be sent and its claim is given back.
    if (!pool_.Queue(same[best].path)) dedup_.Release(hash);
  }
}

bool Run::Named(const std::string& path) const {
  // Compares whole paths, so a file below a named folder is not itself named.
  return std::find(s_.roots.begin(), s_.roots.end(), path) != s_.roots.end();
}

// Reports the reason itself whenever it returns nothing, so callers must not report the file
// again.
std::optional<Run::Examined> Run::Examine(const std::string& path, const Chosen* known) {
  auto snap = ReadStable(path, kMaxFileBytes);
  if (!snap) {
    const auto& err = snap.error();
    // A file that kept changing is a failure even when a walk met it; other read errors are
    // failures only for a named path.
    if (err.Has(kCodeUnstable) || Named(path)) {
      report_.Failed(path, 0, err.Text());
    } else {
      report_.Skipped(path, 0,
                      (err.Has(kCodeTooLarge) ? "too large: " : "unreadable: ") + err.Text());
    }
    return std::nullopt;
  }
  const auto size = static_cast<std::int64_t>(snap->bytes.size());
  const mediatype::Type type =
      mediatype::Sniff(std::string_view(reinterpret_cast<const char*>(snap->bytes.data()),
                                        std::min(snap->bytes.size(), mediatype::kSniffBytes)));
  if (type.kind == mediatype::Kind::None) {
    report_.Skipped(path, size, "not media");
    return std::nullopt;
  }
  if (type.kind == mediatype::Kind::Video && !s_.allowVideo) {
    report_.Skipped(path, size, "video not allowed on this account");
    return std::nullopt;
  }
  // A copy read before it was chosen and unchanged since has that hash.
  std::string hash =
      known != nullptr && SameVersion(known->st, snap->st) ? known->hash : Sha256Hex(snap->bytes);
  return Examined{std::move(snap->bytes), snap->st, std::move(hash), std::string(type.mime)};
}

// What happens to one queued file: read once, typed, hashed, checked
// against the store and the run, named and sent from the same bytes.
void Run::Process(const std::string& path) {
  std::optional<Chosen> chosen;
  {
    std::lock_guard lock(chosenMu_);
    if (auto it = chosen_.find(path); it != chosen_.end()) {
      chosen = std::move(it->second);
      // The entry serves one run of Process; a later version of the path starts without it.
      chosen_.erase(it);
    }
  }
  report_.Started(path);
  auto file = Examine(path, chosen ? &*chosen : nullptr);
  if (chosen && (!file || file->hash != chosen->hash)) {
    // Changed since it was chosen: what it holds now goes its own way.
    dedup_.Release(chosen->hash);
    chosen.reset();
  }
  if (!file) return;
  const auto size = static_cast<std::int64_t>(file->bytes.size());
  const std::string& hash = file->hash;
  if (!chosen) {
    // A chosen file skips this step, since its hash was claimed in ChooseAmong.
    const Dedup::Claim claim = dedup_.Take(hash, path);
    if (claim.outcome == Dedup::Outcome::Stored) {
      return report_.Skipped(path, size, "already stored", WithHash(hash));
    }
    if (claim.outcome == Dedup::Outcome::Duplicate) {
      Json d = WithHash(hash);
      d["same_as"] = claim.firstPath;
      return report_.Skipped(path, size, "duplicate", d);
    }
  }
  const std::string game = namer_.For(path);
  common::ZonedTime at;
  // A time in the file name wins over the modification time, which is used in local time and whole
  // seconds.
  if (auto t = TimeFromName(api::BaseName(path))) {
    at = *t;
  } else {
    at = common::ZonedTime::Local(static_cast<std::int64_t>(file->st.st_mtim.tv_sec));
  }
  Json d;
  d["game"] = game;
  if (game.empty()) d["game_label_id"] = api::gameLabelID(path);
  d["captured_at"] = common::Rfc3339(at);
  d["mime_type"] = file->mime;
  d["size_bytes"] = size;
  d["sha256"] = hash;
  // The claim is kept, so a dry run shows further copies as duplicates, as a real one would.
  if (s_.dryRun) return report_.Skipped(path, size, "dry run", d);

  auto uploaded = Upload(path, file->bytes, game, at);
  if (!uploaded) {
    dedup_.Release(hash);  // another copy found later may still be sent
    return report_.Failed(path, size, uploaded.error().Text());
  }
  d["id"] = uploaded->ID;
  report_.Uploaded(path, size, d);
}

// The engine's attempts: again after 2 and 8 seconds when nothing came back
// or the service failed (5xx); a refusal (4xx) is final, and a refused key
// ends the run.
common::Result<api::UploadResult> Run::Upload(const std::string& path,
                                              const std::vector<std::uint8_t>& bytes,
                                              const std::string& game, common::ZonedTime at) {
  common::Error last;
  for (const auto wait : engine::Attempts) {
    // A wait of zero goes straight to the request. Longer ones end early when the pool stops, and
    // the error of the previous attempt is passed on.
    if (wait.count() > 0 &&
        pool_.SleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(wait))) {
      return common::Fail(common::Error::Wrap("stopped before trying again: ", last));
    }
    auto r = client_.UploadRead(path, bytes, game, at);
    if (r) return r;
    last = r.error();
    const long status = api::ServerStatus(last);
    // The other files would be sent with the same key, so the whole pool stops.
    if (status == 401) {
      pool_.Stop(last.Text());
      return common::Fail(last);
    }
    // A 503 is tried again, a 404 is not.
    const bool transient = last.Has(api::kCodeTransport) || status >= 500;
    if (!transient) return common::Fail(last);
  }
  return common::Fail(last);
}

}  // namespace framehold::importer
