/*
 * Hashes a string through OpenSSL's one-shot SHA256 and reads files and folders whole, so a test
 * can compare digests, contents and listings by value.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace framehold::testutil {

std::string Sha256Hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    // High half first, so the byte 0x3f becomes "3f".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no fixed order, so sorting lets a test compare the list with a literal.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace framehold::testutil
