// framehold-cli import: brings folders of existing screenshots into the
// store, each file under its game and never twice.
//
// Each file is read once into memory; its hash, its type and the upload all
// come from those bytes (api::Client::UploadRead), so a file rewritten
// meanwhile is never sent as a mix of two versions, and what was checked
// against the stored hashes is what goes out. Memory stays bounded by
// --jobs times the largest file.
//
// Signals are taken by one thread with sigwait (blocked before any other
// thread starts, so every thread inherits the mask).
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/api/client.h"
#include "internal/api/label.h"
#include "internal/api/transport.h"
#include "internal/common/fd.h"
#include "internal/common/syserror.h"
#include "internal/common/text.h"
#include "internal/engine/engine.h"
#include "internal/importer/dedup.h"
#include "internal/importer/game_name.h"
#include "internal/importer/name_time.h"
#include "internal/importer/pool.h"
#include "internal/importer/read.h"
#include "internal/importer/thumbnails.h"
#include "internal/importer/walk.h"
#include "internal/importer/watcher.h"
#include "internal/mediatype/mediatype.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kUsageText =
    "usage: framehold-cli import PATH... [--game NAME] [--jobs N] [--dry-run] [--watch]\n"
    "                            [--server URL]\n"
    "\n"
    "Uploads the images (PNG, JPEG, WebP, GIF) and, where the account allows video,\n"
    "the videos (MP4, WebM) found in the given files and folders (recursively,\n"
    "following symbolic links once), each one that the store does not hold yet:\n"
    "files are compared by the SHA-256 of their content with the stored media,\n"
    "and files with the same content are sent once. Types are told by content.\n"
    "Steam's thumbnails (.../screenshots/thumbnails/) are left out.\n"
    "\n"
    "Game name: --game; else for Steam screenshots\n"
    "(userdata/<user>/760/remote/<appid>/screenshots/) the name from the game's\n"
    "manifest in the Steam library folders; else the name of the folder that\n"
    "holds the file unless it is generic (Screenshots, Pictures, Desktop, a\n"
    "date); else none (the upload carries the folder's label). Capture time: from\n"
    "the file name (20240131235959_1, 2024-01-31_23-59-59, ...), else the file's\n"
    "modification time, with the local offset.\n"
    "\n"
    "  --jobs N    uploads at a time (default 4, at most 32)\n"
    "  --dry-run   decide and report, upload nothing\n"
    "  --watch     after the first pass keep watching the folders and upload each\n"
    "              new file once it is complete (closed after writing, or\n"
    "              unchanged for 2 seconds); a named folder that does not exist\n"
    "              yet is watched for until it appears\n"
    "\n"
    "Output: on a terminal one live progress line; otherwise one JSON line per\n"
    "file: {\"result\":\"uploaded\",...}, {\"result\":\"skipped\",\"reason\":...} or\n"
    "{\"result\":\"failed\",\"error\":...}; then always a summary line\n"
    "{\"result\":\"summary\",...}. Uploads that fail on the way or with a 5xx reply\n"
    "are tried again after 2 and 8 seconds. A refused key (401) ends the run.\n"
    "\n"
    "A named path that is missing (without --watch), cannot be read or is neither\n"
    "a file nor a folder fails the run.\n"
    "\n"
    "Exit status 0 when nothing failed, else 1; Ctrl+C (SIGINT) stops starting\n"
    "uploads, lets the running ones finish, prints the summary and exits 130;\n"
    "SIGTERM does the same with the status of a finished run. Running the same\n"
    "import again sends only what is still missing.\n"
    "\n"
    "--server overrides the build-time service URL. The API key comes from\n"
    "FRAMEHOLD_API_KEY, else the credential store.\n";

// The media service takes requests of at most 512 MiB.
constexpr std::size_t kMaxFileBytes = std::size_t{500} << 20;
constexpr auto kQuiet = std::chrono::seconds(2);
constexpr int kMaxJobs = 32;

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// What the user sees: JSON lines, or on a terminal one live line.
class Report {
 public:
  explicit Report(bool live) : live_(live), start_(Clock::now()) {}

  void Found(std::int64_t bytes) {
    std::lock_guard lock(mu_);
    ++total_;
    totalBytes_ += bytes;
    DrawLocked();
  }
  void Started(const std::string& path) {
    std::lock_guard lock(mu_);
    current_ = path;
    DrawLocked();
  }
  void Uploaded(const std::string& path, std::int64_t bytes, Json details) {
    std::lock_guard lock(mu_);
    ++uploaded_;
    sentBytes_ += bytes;
    Json line;
    line["result"] = "uploaded";
    line["file"] = path;
    line.update(details);
    EndLocked(bytes, line);
  }
  void Skipped(const std::string& path, std::int64_t bytes, std::string_view reason,
               Json details = Json::object()) {
    std::lock_guard lock(mu_);
    ++skipped_;
    Json line;
    line["result"] = "skipped";
    line["file"] = path;
    line["reason"] = reason;
    line.update(details);
    EndLocked(bytes, line);
  }
  void Failed(const std::string& path, std::int64_t bytes, std::string_view error) {
    std::lock_guard lock(mu_);
    ++failed_;
    Json line;
    line["result"] = "failed";
    line["file"] = path;
    line["error"] = error;
    EndLocked(bytes, line);
  }
  // The closing line; also on a terminal.
  void Summary(bool interrupted, std::string_view stopReason) {
    std::lock_guard lock(mu_);
    if (live_) std::fputs("\r\033[K", stdout);
    Json line;
    line["result"] = "summary";
    line["files"] = done_;
    line["uploaded"] = uploaded_;
    line["skipped"] = skipped_;
    line["failed"] = failed_;
    line["bytes_uploaded"] = sentBytes_;
    line["seconds"] =
        std::round(std::chrono::duration<double>(Clock::now() - start_).count() * 1000) / 1000;
    line["interrupted"] = interrupted;
    if (!stopReason.empty()) line["stopped_by"] = stopReason;
    PrintJson(line);
    std::fflush(stdout);
  }
  bool AnyFailed() {
    std::lock_guard lock(mu_);
    return failed_ > 0;
  }

 private:
  void EndLocked(std::int64_t bytes, const Json& line) {
    ++done_;
    doneBytes_ += bytes;
    if (!live_) {
      PrintJson(line);
      std::fflush(stdout);
      return;
    }
    // On a terminal only failures get a line of their own, above the live one.
    if (line["result"] == "failed") {
      std::fprintf(stdout, "\r\033[Kfailed: %s: %s\n",
                   common::Quote(line["file"].get<std::string>()).c_str(),
                   line["error"].get<std::string>().c_str());
    }
    DrawLocked();
  }

  void DrawLocked() {
    if (!live_) return;
    const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = secs > 0 ? static_cast<double>(doneBytes_) / secs : 0;
    std::string left = "?";
    if (rate > 0 && totalBytes_ >= doneBytes_) {
      left =
          std::to_string(static_cast<long>(static_cast<double>(totalBytes_ - doneBytes_) / rate)) +
          " s";
    }
    const std::string name =
        current_.empty() ? "" : std::string(common::CutUtf8(common::Quote(BaseName(current_)), 40));
    std::fprintf(stdout, "\r\033[K%ld/%ld files, %.1f MB, %.1f MB/s, %s left %s", done_, total_,
                 static_cast<double>(doneBytes_) / 1e6, rate / 1e6, left.c_str(), name.c_str());
    std::fflush(stdout);
  }

  const bool live_;
  const Clock::time_point start_;
  std::mutex mu_;
  long total_ = 0, done_ = 0, uploaded_ = 0, skipped_ = 0, failed_ = 0;
  std::int64_t totalBytes_ = 0, doneBytes_ = 0, sentBytes_ = 0;
  std::string current_;
};

struct Settings {
  std::vector<std::string> roots;
  std::string game;
  int jobs = 4;
  bool dryRun = false;
  bool watch = false;
  bool allowVideo = false;
};

// What happens to one file: read once, typed, hashed, checked against the
// store and the run, named and sent from the same bytes.
class Importer {
 public:
  Importer(const api::Client& client, const Settings& s, std::unordered_set<std::string> stored,
           Report& report)
      : client_(client),
        s_(s),
        namer_(s.game),
        dedup_(std::move(stored)),
        report_(report),
        pool_(s.jobs, [this](const std::string& path) { Process(path); }) {}

  importer::Pool& Pool() { return pool_; }

  // Queues a file found by a walk or the watcher.
  void Offer(const std::string& path, const struct stat& st) {
    if (importer::IsSteamThumbnail(path)) {
      // Said once per version, like any other file.
      if (!pool_.Stopping() && thumbnails_.Note(path, st)) {
        report_.Found(st.st_size);
        report_.Skipped(path, st.st_size, "Steam thumbnail");
      }
      return;
    }
    if (pool_.Offer(path, st)) report_.Found(st.st_size);
  }

 private:
  bool Named(const std::string& path) const {
    return std::find(s_.roots.begin(), s_.roots.end(), path) != s_.roots.end();
  }

  void Process(const std::string& path) {
    report_.Started(path);
    auto snap = importer::ReadStable(path, kMaxFileBytes);
    if (!snap) {
      const auto& err = snap.error();
      if (err.Has(importer::kCodeUnstable) || Named(path)) {
        return report_.Failed(path, 0, err.Text());
      }
      return report_.Skipped(
          path, 0,
          (err.Has(importer::kCodeTooLarge) ? "too large: " : "unreadable: ") + err.Text());
    }
    const auto size = static_cast<std::int64_t>(snap->bytes.size());
    const mediatype::Type type =
        mediatype::Sniff(std::string_view(reinterpret_cast<const char*>(snap->bytes.data()),
                                          std::min(snap->bytes.size(), mediatype::kSniffBytes)));
    if (type.kind == mediatype::Kind::None) return report_.Skipped(path, size, "not media");
    if (type.kind == mediatype::Kind::Video && !s_.allowVideo) {
      return report_.Skipped(path, size, "video not allowed on this account");
    }
    const std::string hash = importer::Sha256Hex(snap->bytes);
    const importer::Dedup::Claim claim = dedup_.Take(hash, path);
    if (claim.outcome == importer::Dedup::Outcome::Stored) {
      Json d;
      d["sha256"] = hash;
      return report_.Skipped(path, size, "already stored", d);
    }
    if (claim.outcome == importer::Dedup::Outcome::Duplicate) {
      Json d;
      d["sha256"] = hash;
      d["same_as"] = claim.firstPath;
      return report_.Skipped(path, size, "duplicate", d);
    }
    const std::string game = namer_.For(path);
    common::ZonedTime at;
    if (auto t = importer::TimeFromName(BaseName(path))) {
      at = *t;
    } else {
      at = common::ZonedTime::Local(static_cast<std::int64_t>(snap->st.st_mtim.tv_sec));
    }
    Json d;
    d["game"] = game;
    if (game.empty()) d["game_label_id"] = api::gameLabelID(path);
    d["captured_at"] = common::Rfc3339(at);
    d["mime_type"] = type.mime;
    d["size_bytes"] = size;
    d["sha256"] = hash;
    if (s_.dryRun) return report_.Skipped(path, size, "dry run", d);

    auto uploaded = Upload(path, snap->bytes, game, at);
    if (!uploaded) {
      dedup_.Release(hash);  // another copy found later may still be sent
      return report_.Failed(path, size, uploaded.error().Text());
    }
    d["id"] = uploaded->ID;
    report_.Uploaded(path, size, d);
  }

  // The engine's attempts: again after 2 and 8 seconds when nothing came
  // back or the service failed (5xx); a refusal (4xx) is final, and a
  // refused key ends the run.
  common::Result<api::UploadResult> Upload(const std::string& path,
                                           const std::vector<std::uint8_t>& bytes,
                                           const std::string& game, common::ZonedTime at) {
    common::Error last;
    for (const auto wait : engine::Attempts) {
      if (wait.count() > 0 &&
          pool_.SleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(wait))) {
        return common::Fail(common::Error::Wrap("stopped before trying again: ", last));
      }
      auto r = client_.UploadRead(path, bytes, game, at);
      if (r) return r;
      last = r.error();
      const long status = api::ServerStatus(last);
      if (status == 401) {
        pool_.Stop(last.Text());
        return common::Fail(last);
      }
      const bool transient = last.Has(api::kCodeTransport) || status >= 500;
      if (!transient) return common::Fail(last);
    }
    return common::Fail(last);
  }

  // Versions of thumbnails reported, so that the watcher's second look at
  // one says nothing new.
  class Seen {
   public:
    bool Note(const std::string& path, const struct stat& st) {
      std::lock_guard lock(mu_);
      auto it = seen_.find(path);
      if (it != seen_.end() && importer::SameVersion(it->second, st)) return false;
      seen_[path] = st;
      return true;
    }

   private:
    std::mutex mu_;
    std::unordered_map<std::string, struct stat> seen_;
  };

  const api::Client& client_;
  const Settings& s_;
  importer::GameNamer namer_;
  importer::Dedup dedup_;
  Report& report_;
  Seen thumbnails_;
  importer::Pool pool_;  // last: its workers use the members above
};

bool Missing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The walk of some paths, offering files to the import and, in watch mode,
// watching every folder before it is listed. A path named on the command
// line that cannot be read, or is neither file nor folder, fails the run;
// what a walk meets on the way is only skipped. With a watcher, a named
// path that is not there yet is awaited instead.
void WalkInto(std::span<const std::string> paths, Importer& run, Report& report,
              importer::Watcher* watcher, std::span<const std::string> named = {}) {
  const auto started = std::chrono::system_clock::now();
  importer::WalkVisitor v;
  v.folder = [&](const std::string& dir) {
    if (watcher != nullptr) (void)watcher->Add(dir);
  };
  v.file = [&](const std::string& path, const struct stat& st) {
    if (watcher != nullptr) {
      const auto mtime = std::chrono::system_clock::time_point(
          std::chrono::seconds(st.st_mtim.tv_sec) +
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      if (mtime > started - kQuiet) return watcher->Settle(path, st);
    }
    run.Offer(path, st);
  };
  v.skipped = [&](const std::string& path, const common::Error& why) {
    report.Found(0);
    if (std::find(named.begin(), named.end(), path) == named.end()) {
      return report.Skipped(path, 0, "unreadable: " + why.Text());
    }
    if (watcher != nullptr && Missing(path)) {
      if (auto awaited = watcher->Await(path); !awaited) {
        return report.Failed(path, 0, why.Text() + "; " + awaited.error().Text());
      }
      return report.Skipped(path, 0, "not there yet: watched until it appears");
    }
    report.Failed(path, 0, why.Text());
  };
  v.stop = [&] { return run.Pool().Stopping(); };
  importer::Walk(paths, v);
}

struct SignalThread {
  std::thread thread;
  std::atomic<int> received{0};
  common::Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

}  // namespace

int RunImport(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--game", "--jobs", "--server"}, {"--dry-run", "--watch"});
  if (!args) return UsageError("import", args.error().Text(), kUsageText);
  if (args->help) return Help(kUsageText);
  if (args->positional.empty()) return UsageError("import", "expected a PATH", kUsageText);
  Settings s;
  for (const auto& p : args->positional) s.roots.push_back(Absolute(p));
  s.game = std::string(common::TrimSpace(args->Get("--game").value_or("")));
  s.dryRun = args->Has("--dry-run");
  s.watch = args->Has("--watch");
  if (auto jobs = args->Get("--jobs")) {
    auto [end, ec] = std::from_chars(jobs->data(), jobs->data() + jobs->size(), s.jobs);
    if (ec != std::errc() || end != jobs->data() + jobs->size() || s.jobs < 1 ||
        s.jobs > kMaxJobs) {
      return UsageError("import", "--jobs takes a number from 1 to 32", kUsageText);
    }
  }
  auto key = APIKey();
  if (!key) return Failed(key.error());
  const api::Client client = api::New(ServerURL(*args), std::move(*key));

  // What the account takes and holds, asked once.
  auto usage = client.GetUsage();
  if (!usage) return Failed(usage.error());
  s.allowVideo = usage->AllowVideo;
  auto stored = client.GetMediaHashes();
  if (!stored) return Failed(stored.error());

  // The local time zone is read here, once, before the workers convert times.
  tzset();

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Report report(::isatty(STDOUT_FILENO) == 1);
  std::optional<importer::Watcher> watcher;
  if (s.watch) {
    watcher.emplace(kQuiet);
    if (!watcher->Ok()) return Failed(common::SysError("inotify", "", errno));
  }
  Importer run(client, s, std::move(*stored), report);
  SignalThread sig;
  std::atomic<bool> finishing = false;
  sig.thread = std::thread([&] {
    for (;;) {
      int n = 0;
      if (sigwait(&signals, &n) != 0) continue;
      if (finishing) return;
      sig.received = n;
      run.Pool().Stop(n == SIGINT ? "SIGINT" : "SIGTERM");
      const std::uint64_t one = 1;
      (void)!::write(sig.wake.Get(), &one, sizeof one);
    }
  });

  importer::Watcher* const w = watcher ? &*watcher : nullptr;
  WalkInto(s.roots, run, report, w, s.roots);
  while (w != nullptr && !run.Pool().Stopping()) {
    auto found = w->Next(sig.wake.Get());
    if (found.overflow) WalkInto(s.roots, run, report, w);
    if (!found.folders.empty()) WalkInto(found.folders, run, report, w);
    for (const std::string& path : found.complete) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) run.Offer(path, st);
    }
  }
  run.Pool().Close();
  run.Pool().Join();

  finishing = true;
  pthread_kill(sig.thread.native_handle(), SIGTERM);
  sig.thread.join();

  const int signal = sig.received;
  const std::string stopReason = run.Pool().StopReason();
  report.Summary(signal != 0, stopReason);
  if (signal == 0 && !stopReason.empty()) {
    std::fprintf(stderr, "%s\n", stopReason.c_str());  // the refused key's message
  }
  if (signal == SIGINT) return 130;
  return report.AnyFailed() || (!stopReason.empty() && signal == 0) ? kFailed : kOK;
}

}  // namespace framehold::cli
