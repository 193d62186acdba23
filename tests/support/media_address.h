// framehold-media's first line on standard output, "listening on
// http://127.0.0.1:PORT", which the end-to-end suites read to find the
// server they started with --port 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framehold::testutil {

struct MediaAddress {
  std::string url;  // http://127.0.0.1:PORT
  int port = 0;
};

// The address in that line; nullopt for any other line.
inline std::optional<MediaAddress> ParseListening(const std::string& line) {
  static constexpr std::string_view kWords = "listening on ";
  static constexpr std::string_view kHost = "http://127.0.0.1:";
  if (!line.starts_with(std::string(kWords) + std::string(kHost))) return std::nullopt;
  const std::string url = line.substr(kWords.size());
  const std::string digits = url.substr(kHost.size());
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return MediaAddress{url, std::stoi(digits)};
}

}  // namespace framehold::testutil
