// One HTTP exchange through libcurl: one easy handle per call, so that calls
// from many threads share nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::api {

// Error codes, for callers that test for a cause.
inline constexpr std::string_view kCodeURL = "url";              // the URL does not parse
inline constexpr std::string_view kCodeTransport = "transport";  // no reply arrived
// Beside kCodeTransport: the request never left (no connection was made).
inline constexpr std::string_view kCodeUnreached = "unreached";
inline constexpr std::string_view kCodeServer = "server";  // a status that is not success
inline constexpr std::string_view kCodeDecode = "decode";  // a reply that does not decode

// The most a reply body may hold, in bytes. The largest record the service
// sends is the hash list of a large account: 64 hexadecimal digits and four
// bytes of JSON per stored file, so 8 MiB holds about 120,000 hashes. A reply
// that grows past it fails with "reply exceeds 8388608 bytes" instead of
// growing the process without bound.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{8} << 20;

struct Request {
  std::string_view method;  // "GET" or "POST"
  std::string url;
  std::string_view apiKey;
  std::string contentType = {};  // POST only
  std::string_view body = {};    // POST only; sent with its exact length
};

struct Reply {
  long status = 0;
  // The body up to the end of its first JSON value (or all of it, when it
  // holds none); reading stops there.
  std::string body;
  // True when body holds a complete first JSON value.
  bool valueComplete = false;
  // Set when the headers arrived but the body broke off before its first
  // value was complete (connection lost, time limit, kMaxReplyBytes passed).
  std::optional<common::Error> readError;
};

// The whole exchange (connect, send, wait, read) is limited to 300 seconds.
// Fails with code kCodeURL when the URL does not parse and with
// kCodeTransport when no reply arrives, including an API key that cannot be
// sent in a header (checked before anything goes on the wire). A body larger
// than `maxReply` ends the transfer with a readError (code kCodeTransport).
// Nothing is thrown out of libcurl's callbacks: running out of memory while
// the reply arrives ends the transfer with a readError too.
common::Result<Reply> Exchange(const Request& req, std::size_t maxReply = kMaxReplyBytes);

}  // namespace framehold::api
