/*
 * Works on a path's text around its last slash: what follows names the upload, what precedes is
 * cleaned and hashed into a shared folder id.
 */
#include "internal/api/label.h"

#include <openssl/sha.h>

#include "internal/common/path.h"
#include "internal/common/text.h"

namespace framehold::api {

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string gameLabelID(std::string_view filePath) {
  const auto slash = filePath.rfind('/');
  // Keeping the slash makes "/a.png" give "/", distinct from the empty text passed for a bare file
  // name.
  const std::string dir = common::CleanPath(
      slash == std::string_view::npos ? std::string_view{} : filePath.substr(0, slash + 1));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(dir.data()), dir.size(), digest);
  return common::Hex(std::span<const unsigned char>(digest, 8));
}

}  // namespace framehold::api
