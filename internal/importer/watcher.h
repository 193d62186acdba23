// Folders under inotify for an import that keeps going: files closed after
// writing or moved in are complete at once; files created or modified
// without a close are complete once they have been unchanged for the quiet
// time; new folders are handed back to be walked (and watched).
//
// A path that does not exist yet is awaited: its nearest existing parent is
// watched, and each folder on the way down as it appears, until the path
// itself appears and is handed back like a new folder.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/fd.h"

namespace framehold::importer {

class Watcher {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Watcher(std::chrono::milliseconds quiet = std::chrono::seconds(2));
  // The inotify instance could not be made (errno tells why).
  bool Ok() const { return fd_.Get() >= 0; }

  // Watches a folder whose files are imported.
  common::Status Add(const std::string& dir);
  // Waits for `path` to appear (see above); fails when no parent of it can
  // be watched.
  common::Status Await(const std::string& path);
  // A file that may still be written to: complete once unchanged for the
  // quiet time.
  void Settle(const std::string& path, const struct stat& st);

  struct Found {
    std::vector<std::string> complete;  // files to offer now
    std::vector<std::string> folders;   // walk (and watch) these: new folders, awaited paths
    bool overflow = false;              // events were lost: walk everything again
  };
  // Waits up to `patience` for events, returning early when `stopFd` becomes
  // readable (it is not read).
  Found Next(int stopFd, std::chrono::milliseconds patience = std::chrono::milliseconds(250));

  // Paths still awaited.
  std::size_t Awaiting() const { return awaited_.size(); }

 private:
  struct Pending {
    struct stat st;
    Clock::time_point since;  // when st was last seen to change
  };

  int Watch(const std::string& dir);
  // Moves the watches of awaited paths down to their nearest existing
  // parents; awaited paths that exist now go to `out`.
  void Descend(Found& out);
  void Drain(Found& out);

  const std::chrono::milliseconds quiet_;
  common::Fd fd_;
  std::map<int, std::string> folders_;          // watch -> imported folder, with a slash
  std::map<int, std::string> parents_;          // watch -> parent of an awaited path
  std::map<std::string, std::string> awaited_;  // awaited path -> parent watched for it
  std::map<std::string, Pending> settling_;
};

}  // namespace framehold::importer
