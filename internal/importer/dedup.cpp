/*
 * Decides under one mutex who sends a content: stored hashes are ruled out first, then the first
 * path to insert a hash holds it until Release.
 */
#include "internal/importer/dedup.h"

namespace framehold::importer {

Dedup::Claim Dedup::Take(const std::string& sha256, const std::string& path) {
  std::lock_guard lock(mu_);
  if (stored_.contains(sha256)) return {Outcome::Stored, ""};
  auto [it, fresh] = taken_.try_emplace(sha256, path);
  if (!fresh) return {Outcome::Duplicate, it->second};
  return {Outcome::Send, ""};
}

void Dedup::Release(const std::string& sha256) {
  std::lock_guard lock(mu_);
  taken_.erase(sha256);
}

}  // namespace framehold::importer
