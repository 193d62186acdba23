// Helpers for the configuration tests: an in-memory credential store that can
// be told to fail, and a temporary folder removed at the end of the test.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "internal/config/secret_store.h"

namespace framehold::config::testing {

// Follows the contract the real store is tested for: an absent key is a successful nullopt, and
// removing it again succeeds. While fail is set, all three calls return an error and leave item
// untouched.
class MemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> item;
  bool fail = false;

  common::Result<std::optional<std::string>> Get() override {
    if (fail) return common::Fail("store unavailable");
    return item;
  }
  common::Status Set(std::string_view key) override {
    if (fail) return common::Fail("store unavailable");
    item = std::string(key);
    return {};
  }
  common::Status Remove() override {
    if (fail) return common::Fail("store unavailable");
    item.reset();
    return {};
  }
};

// Owns one folder for the life of the object. Copying is deleted because two owners would remove
// the same folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "framehold-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

 private:
  std::string path_;
};

// A file that cannot be opened reads as "", the same as an empty one.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole content; the parent folder must already exist.
inline void WriteAll(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Drops the file type bits, so 0100600 becomes 0600. A failed stat gives 0.
inline unsigned Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace framehold::config::testing
