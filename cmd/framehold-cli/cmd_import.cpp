// framehold-cli import: brings folders of existing screenshots into the
// store, each file under its game and never twice (internal/importer/run.h).
//
// Signals are taken by one thread with sigwait (blocked before any other
// thread starts, so every thread inherits the mask).
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/api/client.h"
#include "internal/common/fd.h"
#include "internal/common/syserror.h"
#include "internal/common/text.h"
#include "internal/importer/report.h"
#include "internal/importer/run.h"
#include "internal/importer/watcher.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kImportHelp =
    "usage: framehold-cli import PATH... [--game NAME] [--jobs N] [--dry-run] [--watch]\n"
    "                            [--server URL]\n"
    "\n"
    "Uploads the images (PNG, JPEG, WebP, GIF) and, where the account allows video,\n"
    "the videos (MP4, WebM) found in the given files and folders (recursively,\n"
    "following symbolic links once), each one that the store does not hold yet:\n"
    "files are compared by the SHA-256 of their content with the stored media,\n"
    "and files with the same content are sent once, as the copy with the\n"
    "strongest game name (Steam's, then a folder's, then none; the first by path\n"
    "among equals). Types are told by content.\n"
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

// Handed to the watcher as its quiet time. The help text states the same 2 seconds, so the two
// have to change together.
constexpr auto kQuiet = std::chrono::seconds(2);
// The help and the --jobs usage error both spell out 32, so a new limit has to be written there
// too.
constexpr int kMaxJobs = 32;

// Puts the working directory in front of a relative path without tidying it: from /home/u,
// "../pics" becomes "/home/u/../pics". When getcwd fails, which includes a directory name too long
// for the buffer, the path comes back unchanged and still relative.
std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// State shared by the signal thread and RunImport. received holds the latest signal, 0 meaning
// none, and wake becomes readable once a signal has come. The thread has to be joined before this
// struct goes away, since destroying a joinable std::thread ends the process.
struct SignalThread {
  std::thread thread;
  std::atomic<int> received{0};
  common::Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

}  // namespace

int RunImport(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--game", "--jobs", "--server"}, {"--dry-run", "--watch"});
  if (!args) return UsageError("import", args.error().Text(), kImportHelp);
  if (args->help) return Help(kImportHelp);
  if (args->positional.empty()) return UsageError("import", "expected a PATH", kImportHelp);
  importer::Settings s;
  for (const auto& p : args->positional) s.roots.push_back(Absolute(p));
  s.game = std::string(common::TrimSpace(args->Get("--game").value_or("")));
  s.dryRun = args->Has("--dry-run");
  const bool watch = args->Has("--watch");
  if (auto jobs = args->Get("--jobs")) {
    // from_chars stops at the first character that is not part of the number, so the end test is
    // what refuses "4x", which would otherwise pass as 4. Empty and overflowing text set ec, and 0
    // and 33 fail the range test. Without --jobs, the default in Settings stands.
    auto [end, ec] = std::from_chars(jobs->data(), jobs->data() + jobs->size(), s.jobs);
    if (ec != std::errc() || end != jobs->data() + jobs->size() || s.jobs < 1 ||
        s.jobs > kMaxJobs) {
      return UsageError("import", "--jobs takes a number from 1 to 32", kImportHelp);
    }
  }
  auto key = APIKey();
  if (!key) return Failed(key.error());
  const api::Client client = api::New(ServerURL(*args), std::move(*key));

  // What the account takes and holds, asked once.
  auto usage = client.GetUsage();
  // The account is asked even with --dry-run, because the decisions it reports depend on the video
  // allowance and the stored hashes.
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
  // From here on a Ctrl+C stays pending instead of ending the process, and it is picked up once
  // the thread below reaches sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  importer::Report report(::isatty(STDOUT_FILENO) == 1);
  std::optional<importer::Watcher> watcher;
  if (watch) {
    watcher.emplace(kQuiet);
    // errno is read straight after the watcher is built; another call placed between the two could
    // overwrite it.
    if (!watcher->Ok()) return Failed(common::SysError("inotify", "", errno));
  }
  importer::Run run(client, s, std::move(*stored), report);
  SignalThread sig;
  std::atomic<bool> finishing = false;
  // Waits for signals one at a time for the whole run. The first stops the pool and wakes Execute,
  // and the loop then goes on waiting. A later signal replaces the number in received, so SIGINT
  // followed by SIGTERM gets the exit status of SIGTERM.
  sig.thread = std::thread([&] {
    for (;;) {
      int n = 0;
      if (sigwait(&signals, &n) != 0) continue;
      if (finishing) return;
      sig.received = n;
      run.Pool().Stop(n == SIGINT ? "SIGINT" : "SIGTERM");
      // An eventfd takes an 8-byte number and adds it to its counter, which makes the descriptor
      // readable. The result is ignored because a write refused for a full counter finds the
      // descriptor readable already.
      const std::uint64_t one = 1;
      (void)!::write(sig.wake.Get(), &one, sizeof one);
    }
  });

  run.Execute(watcher ? &*watcher : nullptr, sig.wake.Get());

  // The flag must be set before the signal is sent. Otherwise the thread would record this SIGTERM
  // as a request from outside and go back to sigwait, and the join would never return.
  finishing = true;
  pthread_kill(sig.thread.native_handle(), SIGTERM);
  sig.thread.join();

  // Read after the join, when the thread can no longer change it.
  const int signal = sig.received;
  const std::string stopReason = run.Pool().StopReason();
  report.Summary(signal != 0, stopReason);
  if (signal == 0 && !stopReason.empty()) {
    std::fprintf(stderr, "%s\n", stopReason.c_str());  // the refused key's message
  }
  // SIGINT gives 130 even when uploads failed. After SIGTERM only failed files count, so the
  // status is 1 or 0 as in a finished run. Without a signal, a stop reason alone gives kFailed,
  // even if the report holds no failed file. The conditional operator binds more loosely than ||,
  // so it covers the whole test.
  if (signal == SIGINT) return 130;
  return report.AnyFailed() || (!stopReason.empty() && signal == 0) ? kFailed : kOK;
}

}  // namespace framehold::cli
