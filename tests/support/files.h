// Small file and digest helpers shared by the end-to-end suites.
#pragma once

#include <string>
#include <vector>

namespace framehold::testutil {

// The SHA-256 of the bytes as 64 lower-case hex digits, as the media
// service lists them.
std::string Sha256Hex(const std::string& bytes);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The names in a folder, sorted, without "." and ".."; empty when it cannot
// be read.
std::vector<std::string> List(const std::string& dir);

}  // namespace framehold::testutil
