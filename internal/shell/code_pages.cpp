#include "internal/shell/code_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace framehold::shell {
namespace {

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool candidate = false;        // read-only, of one of the libraries
  std::size_t anonymousKiB = 0;  // pages copied on write: never dropped
  std::size_t residentKiB = 0;
};

bool Named(std::string_view path, std::initializer_list<std::string_view> libraries) {
  const std::string_view file = path.substr(path.rfind('/') + 1);
  for (std::string_view lib : libraries) {
    if (file.find(lib) != std::string_view::npos) return true;
  }
  return false;
}

// /proc/self/smaps: a header line per mapping ("start-end perms offset dev
// inode path"), then "Field: N kB" lines.
std::vector<Mapping> ReadMappings(std::initializer_list<std::string_view> libraries) {
  std::vector<Mapping> out;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    const auto colon = line.find(':');
    const auto space = line.find(' ');
    if (colon != std::string::npos && (space == std::string::npos || colon < space)) {
      if (out.empty()) continue;
      const std::string_view field(line.data(), colon);
      if (field == "Anonymous") out.back().anonymousKiB = std::stoull(line.substr(colon + 1));
      if (field == "Rss") out.back().residentKiB = std::stoull(line.substr(colon + 1));
      continue;
    }
    Mapping m;
    std::size_t used = 0;
    m.start = std::stoull(line, &used, 16);
    m.end = std::stoull(line.substr(used + 1), nullptr, 16);
    // Fields: range, perms, offset, dev, inode, path (which may hold spaces).
    std::string_view rest(line);
    std::string_view perms;
    for (int i = 0; i < 5 && !rest.empty(); ++i) {
      const auto sep = rest.find(' ');
      if (i == 1) perms = rest.substr(0, sep);
      rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
    }
    const auto path_at = rest.find('/');
    m.candidate = perms.size() == 4 && perms[1] != 'w' && path_at != std::string_view::npos &&
                  Named(rest.substr(path_at), libraries);
    out.push_back(m);
  }
  return out;
}

}  // namespace

std::size_t ReleaseCodePages(std::initializer_list<std::string_view> libraries) {
  std::size_t released = 0;
  try {
    for (const Mapping& m : ReadMappings(libraries)) {
      if (!m.candidate || m.anonymousKiB != 0 || m.residentKiB == 0) continue;
      if (madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0) {
        released += m.residentKiB * 1024;
      }
    }
  } catch (const std::exception&) {
    // A line that does not parse: what was dropped so far stays dropped.
  }
  return released;
}

}  // namespace framehold::shell
