// Walking the files and folders given to an import. Symbolic links are
// followed, each folder is entered once whichever way it is reached (so a
// link to a parent ends there instead of looping), and each file is reported
// once however many links lead to it.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <span>
#include <string>

#include "internal/common/error.h"

namespace framehold::importer {

struct WalkVisitor {
  // A folder about to be read (before its entries, so that a watch set up
  // here sees every file made after the listing began).
  std::function<void(const std::string& dir)> folder;
  // A regular file, with the stat of what its path leads to.
  std::function<void(const std::string& path, const struct stat& st)> file;
  // A path that could not be read or is neither a file nor a folder
  // (devices, pipes, sockets, dangling links); the walk goes on.
  std::function<void(const std::string& path, const common::Error& why)> skipped;
  // Asked between entries; true ends the walk early.
  std::function<bool()> stop;
};

// Walks every root in order: a file is reported itself, a folder with all
// that it holds, depth first, entries in byte order of their names.
void Walk(std::span<const std::string> roots, const WalkVisitor& visit);

}  // namespace framehold::importer
