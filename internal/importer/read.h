// Reading a file whole, for hashing and uploading the same bytes: a file
// that changes while it is read (size or modification time differ before and
// after, or the byte count does not match) is read again, so that what is
// sent is never half one version and half another.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/common/error.h"

namespace framehold::importer {

struct Snapshot {
  std::vector<std::uint8_t> bytes;
  struct stat st {};  // taken before the read and found unchanged after it
};

// Error code of a file that kept changing over every attempt.
inline constexpr std::string_view kCodeUnstable = "unstable";
// Error code of a file larger than maxBytes.
inline constexpr std::string_view kCodeTooLarge = "too-large";

common::Result<Snapshot> ReadStable(const std::string& path, std::size_t maxBytes,
                                    int attempts = 5);

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

// True when both stats describe the same version of one file.
bool SameVersion(const struct stat& a, const struct stat& b);

}  // namespace framehold::importer
