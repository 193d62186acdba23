/*
 * Walks files and folders by mutual recursion: Path stats an entry and sorts it by kind, and
 * Folder lists a directory and hands each name back to Path. One set of device and inode pairs
 * spans all roots of a walk, so overlapping roots report nothing twice.
 */
#include "internal/importer/walk.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "internal/common/syserror.h"

namespace framehold::importer {
namespace {

using Identity = std::pair<dev_t, ino_t>;

class Walker {
 public:
  explicit Walker(const WalkVisitor& v) : v_(v) {}

  void Path(const std::string& path) {
    if (v_.stop && v_.stop()) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      v_.skipped(path, common::SysError("stat", path, errno));
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!seen_.insert({st.st_dev, st.st_ino}).second)
        return;  // reached before: a loop or a second link
      Folder(path);
    } else if (S_ISREG(st.st_mode)) {
      if (!seen_.insert({st.st_dev, st.st_ino}).second) return;
      v_.file(path, st);
    } else {
      v_.skipped(path, common::Error("not a regular file"));
    }
  }

 private:
  void Folder(const std::string& path) {
    if (v_.folder) v_.folder(path);
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(path.c_str()), ::closedir);
    if (!d) {
      v_.skipped(path, common::SysError("open folder", path, errno));
      return;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only a failure sets errno. Names
    // read before a failure are still walked.
    errno = 0;
    while (const dirent* e = ::readdir(d.get())) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    if (errno != 0) v_.skipped(path, common::SysError("read folder", path, errno));
    // Closed before descending, or a deep tree would hold one open descriptor per level.
    d.reset();
    std::sort(names.begin(), names.end());
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    for (const std::string& n : names) Path(prefix + n);
  }

  const WalkVisitor& v_;
  std::set<Identity> seen_;
};

}  // namespace

void Walk(std::span<const std::string> roots, const WalkVisitor& visit) {
  Walker w(visit);
  for (const std::string& root : roots) w.Path(root);
}

}  // namespace framehold::importer
