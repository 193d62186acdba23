// Which contents an import still has to send: the hashes the store holds
// (asked once at the start) and the contents already taken by this run, so
// that two copies of one picture go out once.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace framehold::importer {

class Dedup {
 public:
  explicit Dedup(std::unordered_set<std::string> stored) : stored_(std::move(stored)) {}

  enum class Outcome { Send, Stored, Duplicate };
  struct Claim {
    Outcome outcome;
    std::string firstPath;  // for Duplicate: the path that took the content
  };

  // Takes the content for this path unless the store holds it or another
  // path took it first.
  Claim Take(const std::string& sha256, const std::string& path);
  // The send of a taken content failed: a copy found later may go instead.
  void Release(const std::string& sha256);

 private:
  std::mutex mu_;
  std::unordered_set<std::string> stored_;              // guarded by mu_
  std::unordered_map<std::string, std::string> taken_;  // guarded by mu_: hash -> first path
};

}  // namespace framehold::importer
