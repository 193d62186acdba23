#include "internal/api/label.h"

#include <openssl/sha.h>

#include <vector>

namespace framehold::api {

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

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string gameLabelID(std::string_view filePath) {
  const auto slash = filePath.rfind('/');
  const std::string dir = CleanPath(
      slash == std::string_view::npos ? std::string_view{} : filePath.substr(0, slash + 1));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(dir.data()), dir.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(16);
  for (int i = 0; i < 8; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace framehold::api
