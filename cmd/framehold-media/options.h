// Command line of framehold-media.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "internal/common/error.h"

namespace framehold::media {

struct Options {
  int port = 8787;  // 0 picks a free port
  std::string dataDir;
  std::string apiKey;
  std::int64_t limit = 10LL * 1024 * 1024 * 1024;
  std::string tier = "development";
  bool allowVideo = false;
  int headerTimeout = 10;  // seconds a client may take to send a request's header
  int drainTimeout = 30;   // seconds requests in progress have to finish once stopping
  bool help = false;
  bool version = false;
};

extern const char* const kUsageText;

// Parses the arguments after the program name; the key may also come from
// FRAMEHOLD_MEDIA_API_KEY so that it need not show in the process list.
common::Result<Options> ParseOptions(std::span<const std::string> args);

}  // namespace framehold::media
