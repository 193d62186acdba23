/*
 * Finds Steam app ids in the environments that processes show under a proc directory, and turns an
 * id into a store name through the library manifests. One way in starts at a pid and climbs from
 * parent to parent until an environment yields an id; the other scans the processes of one user
 * and insists on a single id. Both treat what cannot be read as empty, so a process that exits
 * midway contributes nothing.
 */
#include "internal/steam/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include "internal/common/fd.h"
#include "internal/steam/library.h"

namespace framehold::steam {
namespace {

// Deeper than any launcher chain; ends the walk in a /proc that loops.
constexpr int kMaxAncestors = 64;
// An environment is a few kilobytes, Steam's some tens; the variables set at
// the game's start come late in it, so the whole of a large one is read.
constexpr std::size_t kMaxEnvironBytes = 1 << 20;

// The limit is tested before each read, so the result can exceed it by almost a buffer. A failed
// open looks like an empty file, and a read error keeps what came before it.
std::string ReadSmallFile(const std::string& path, std::size_t limit) {
  common::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return {};
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// "440" passes; "", "000" and "44a" do not.
bool IsAppId(std::string_view v) {
  return !v.empty() && v.size() <= 20 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         v.find_first_not_of('0') != std::string_view::npos;
}

// A valid SteamAppId returns at once while SteamGameId is only remembered, so SteamGameId=10
// followed by SteamAppId=20 gives 20. Among several valid SteamGameId entries the last wins.
std::string AppIdInEnviron(std::string_view env) {
  std::string_view gameId;
  while (!env.empty()) {
    // Without a closing NUL find gives npos, which min turns into the rest of the text.
    const std::size_t end = std::min(env.find('\0'), env.size());
    const std::string_view entry = env.substr(0, end);
    env.remove_prefix(std::min(end + 1, env.size()));
    if (entry.starts_with("SteamAppId=")) {
      const std::string_view v = entry.substr(11);
      if (IsAppId(v)) return std::string(v);
    } else if (entry.starts_with("SteamGameId=")) {
      const std::string_view v = entry.substr(12);
      if (IsAppId(v)) gameId = v;
    }
  }
  return std::string(gameId);
}

// The parent's pid from /proc/PID/stat, or 0. The command name in the
// second field may hold blanks and parentheses, so the fields are counted
// from the last ')'.
std::int64_t ParentOf(std::int64_t pid, const std::string& procRoot) {
  const std::string stat = ReadSmallFile(procRoot + "/" + std::to_string(pid) + "/stat", 4096);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // ") S PPID ..."
  std::string_view rest = std::string_view(stat).substr(close + 1);
  const std::size_t state = rest.find_first_not_of(' ');
  if (state == std::string_view::npos) return 0;
  // Drops the state letter: " S 1200 1" has it at index 1, so two characters go and " 1200 1" is
  // left.
  rest.remove_prefix(state + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Stays 0 when no number follows, which ends the caller's climb.
  std::int64_t ppid = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), ppid);
  return ppid;
}

}  // namespace

std::string AppIdOfProcess(std::int64_t pid, const std::string& procRoot) {
  for (int depth = 0; depth < kMaxAncestors && pid > 1; ++depth) {
    const std::string env =
        ReadSmallFile(procRoot + "/" + std::to_string(pid) + "/environ", kMaxEnvironBytes);
    if (std::string id = AppIdInEnviron(env); !id.empty()) return id;
    // An unreadable environment does not stop the climb, since the parent comes from another file.
    const std::int64_t parent = ParentOf(pid, procRoot);
    if (parent == pid) break;
    pid = parent;
  }
  return {};
}

std::string AppIdOfProcess(std::int64_t pid) { return AppIdOfProcess(pid, "/proc"); }

std::string RunningAppId(const std::string& procRoot, uid_t uid) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(procRoot.c_str()), ::closedir);
  if (!dir) return {};
  std::string found;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string proc = procRoot + "/" + std::string(name);
    struct stat st {};
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != uid) continue;
    const std::string id = AppIdInEnviron(ReadSmallFile(proc + "/environ", kMaxEnvironBytes));
    if (id.empty()) continue;
    // Two different ids settle the answer, whatever order readdir gives: 440, 440, 570 returns "".
    if (!found.empty() && found != id) return {};
    found = id;
  }
  return found;
}

std::string StoreNameOfRunningGame() {
  const std::string appid = RunningAppId("/proc", ::getuid());
  if (appid.empty()) return {};
  return AppName(UserRoots(), appid);
}

std::string StoreNameOfProcess(std::int64_t pid) {
  if (pid <= 0) return {};
  const std::string appid = AppIdOfProcess(pid);
  if (appid.empty()) return {};
  const std::vector<std::string> roots = UserRoots();
  return AppName(roots, appid);
}

}  // namespace framehold::steam
