// framehold-media's first line on standard output, "listening on
// http://127.0.0.1:PORT", which the end-to-end suites read to find the
// server they started with --port 0.
#pragma once

#include <optional>
#include <regex>
#include <string>

namespace framehold::testutil {

struct MediaAddress {
  std::string url;  // http://127.0.0.1:PORT
  int port = 0;
};

// The address in that line; nullopt for any other line.
inline std::optional<MediaAddress> ParseListening(const std::string& line) {
  static const std::regex kLine(R"(listening on (http://127\.0\.0\.1:(\d{1,5})))");
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return std::nullopt;
  return MediaAddress{m[1], std::stoi(m[2])};
}

}  // namespace framehold::testutil
