#include "internal/importer/watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "internal/common/syserror.h"
#include "internal/importer/read.h"

namespace framehold::importer {
namespace {

// One mask for every watch: inotify_add_watch on a folder watched already
// replaces its mask, and a folder can be both imported and a parent of an
// awaited path.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ONLYDIR |
                                IN_DELETE_SELF | IN_MOVE_SELF;

std::string Parent(const std::string& path) {
  const auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The nearest folder above `path` that exists; "/" or "." at the latest.
std::string Nearest(const std::string& path) {
  std::string parent = Parent(path);
  while (!Exists(parent) && parent != "/" && parent != ".") parent = Parent(parent);
  return parent;
}

}  // namespace

Watcher::Watcher(std::chrono::milliseconds quiet)
    : quiet_(quiet), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}

int Watcher::Watch(const std::string& dir) {
  return ::inotify_add_watch(fd_.Get(), dir.c_str(), kMask);
}

common::Status Watcher::Add(const std::string& dir) {
  const int wd = Watch(dir);
  if (wd < 0) return common::Fail(common::SysError("watch", dir, errno));
  folders_[wd] = dir.ends_with('/') ? dir : dir + "/";
  return {};
}

common::Status Watcher::Await(const std::string& path) {
  const std::string parent = Nearest(path);
  const int wd = Watch(parent);
  if (wd < 0) return common::Fail(common::SysError("watch", parent, errno));
  parents_[wd] = parent;
  awaited_[path] = parent;
  return {};
}

void Watcher::Settle(const std::string& path, const struct stat& st) {
  settling_[path] = {st, Clock::now()};
}

void Watcher::Descend(Found& out) {
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    const std::string& path = it->first;
    // Down to the nearest folder that exists, and again until it holds
    // still: a folder made below it after it was found and before its watch
    // took hold raised no event that this watcher sees.
    for (std::string parent = Nearest(path); !Exists(path) && parent != it->second;
         parent = Nearest(path)) {
      const int wd = Watch(parent);
      if (wd < 0) break;
      parents_[wd] = parent;
      it->second = parent;
    }
    if (Exists(path)) {
      out.folders.push_back(path);
      it = awaited_.erase(it);
      continue;
    }
    ++it;
  }
}

Watcher::Found Watcher::Next(int stopFd, std::chrono::milliseconds patience) {
  Found out;
  pollfd fds[2] = {{fd_.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
  (void)::poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(patience.count()));
  if (fds[0].revents & POLLIN) Drain(out);
  // Every time, not only on a parent's event: a folder made before a watch
  // held raised none.
  if (!awaited_.empty()) Descend(out);
  const auto now = Clock::now();
  for (auto it = settling_.begin(); it != settling_.end();) {
    struct stat st {};
    if (::stat(it->first.c_str(), &st) != 0) {
      it = settling_.erase(it);
      continue;
    }
    if (!SameVersion(st, it->second.st)) {
      it->second = {st, now};
    } else if (now - it->second.since >= quiet_) {
      out.complete.push_back(it->first);
      it = settling_.erase(it);
      continue;
    }
    ++it;
  }
  return out;
}

void Watcher::Drain(Found& out) {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        out.overflow = true;
        continue;
      }
      if (ev->mask & IN_IGNORED) {
        folders_.erase(ev->wd);
        parents_.erase(ev->wd);
        continue;
      }
      auto dir = folders_.find(ev->wd);
      if (dir == folders_.end() || ev->len == 0) continue;
      const std::string path = dir->second + ev->name;
      if (ev->mask & IN_ISDIR) {
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) out.folders.push_back(path);
      } else if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        settling_.erase(path);
        out.complete.push_back(path);
      } else if (ev->mask & (IN_CREATE | IN_MODIFY)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) Settle(path, st);
      }
    }
  }
}

}  // namespace framehold::importer
