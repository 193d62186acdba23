#include "internal/common/path.h"

#include <vector>

namespace framehold::common {

std::string CleanPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> elems;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view e = path.substr(pos, next - pos);
    pos = next + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
      } else if (!rooted) {
        // A relative path cannot climb past its start, so the ".." stays.
        elems.push_back(e);
      }
      continue;
    }
    elems.push_back(e);
  }
  if (elems.empty()) return rooted ? "/" : ".";
  std::size_t len = rooted ? 1 : 0;
  for (auto e : elems) len += e.size() + 1;
  std::string out;
  out.reserve(len);
  for (std::size_t i = 0; i < elems.size(); ++i) {
    if (rooted || i > 0) out.push_back('/');
    out.append(elems[i].data(), elems[i].size());
  }
  return out;
}

}  // namespace framehold::common
