/*
 * Turns the program's arguments into an Options value or an error text. The environment is read
 * first and the arguments are then taken left to right, so a later setting replaces an earlier
 * one. Numbers go through one strict parser and are range-checked where they are stored. What must
 * be present is checked after the loop, when both sources of the key have been seen.
 */
#include "cmd/framehold-media/options.h"

#include <charconv>
#include <cstdlib>
#include <optional>

namespace framehold::media {
namespace {

// The whole string must be the number: from_chars stops at the first character it cannot use, so
// "80a" leaves end short of the string's end and is refused, as are an empty string and a value
// too large for T.
template <typename T>
std::optional<T> ParseNumber(const std::string& s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

const char* const kUsageText =
    "usage: framehold-media --data DIR [--port N] [--api-key KEY] [--limit BYTES]\n"
    "                       [--tier NAME] [--allow-video] [--header-timeout SECONDS]\n"
    "                       [--drain-timeout SECONDS]\n"
    "       framehold-media --help | --version\n"
    "\n"
    "A local media service for development and tests; never a production server.\n"
    "Listens on 127.0.0.1 only and stores uploads under DIR.\n"
    "\n"
    "  --data DIR       folder for the stored files and their index (created if missing)\n"
    "  --port N         port to listen on (default 8787); 0 picks a free one\n"
    "  --api-key KEY    the key every request must carry; or set FRAMEHOLD_MEDIA_API_KEY\n"
    "  --limit BYTES    storage limit reported and enforced (default 10737418240)\n"
    "  --tier NAME      plan tier reported by /v1/storage/usage (default development)\n"
    "  --allow-video    report the account's video flag as true\n"
    "  --header-timeout SECONDS\n"
    "                   time a client has to send a request's header (default 10)\n"
    "  --drain-timeout SECONDS\n"
    "                   on SIGTERM, SIGINT or SIGHUP: time the requests in progress have\n"
    "                   to finish and be answered before the service exits (default 30)\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "The first line on standard output is \"listening on http://127.0.0.1:PORT\".\n";

common::Result<Options> ParseOptions(std::span<const std::string> args) {
  Options o;
  // Read before the loop, so --api-key overrides it.
  if (const char* env = std::getenv("FRAMEHOLD_MEDIA_API_KEY"); env != nullptr) o.apiKey = env;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first '=' only: "--tier=a=b" gives the name --tier and the value "a=b". An
    // empty value, as in "--data=", still counts as given, so the next argument is not consumed
    // for it.
    if (auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    if (name == "--version" && !value) {
      o.version = true;
      continue;
    }
    if (name == "--allow-video" && !value) {
      o.allowVideo = true;
      continue;
    }
    // Unknown names are refused before a value is looked for, so a mistyped last option is
    // reported as unknown and not as lacking a value.
    if (name != "--port" && name != "--data" && name != "--api-key" && name != "--limit" &&
        name != "--tier" && name != "--header-timeout" && name != "--drain-timeout") {
      return common::Fail("unknown argument " + name);
    }
    if (!value) {
      if (i + 1 >= args.size()) return common::Fail("option " + name + " needs a value");
      value = args[++i];
    }
    if (name == "--port") {
      auto port = ParseNumber<int>(*value);
      if (!port || *port < 0 || *port > 65535) return common::Fail("invalid port " + *value);
      o.port = *port;
    } else if (name == "--data") {
      o.dataDir = *value;
    } else if (name == "--api-key") {
      o.apiKey = *value;
    } else if (name == "--limit") {
      auto limit = ParseNumber<std::int64_t>(*value);
      // Zero is accepted and makes the store refuse any upload that has content.
      if (!limit || *limit < 0) return common::Fail("invalid limit " + *value);
      o.limit = *limit;
    } else if (name == "--header-timeout") {
      auto t = ParseNumber<int>(*value);
      if (!t || *t < 1 || *t > 3600) return common::Fail("invalid header timeout " + *value);
      o.headerTimeout = *t;
    } else if (name == "--drain-timeout") {
      auto t = ParseNumber<int>(*value);
      // Unlike the header timeout, this one may be zero.
      if (!t || *t < 0 || *t > 3600) return common::Fail("invalid drain timeout " + *value);
      o.drainTimeout = *t;
    } else {
      o.tier = *value;
    }
  }
  // Help and version need neither a folder nor a key, so they return before those checks; a bad
  // argument anywhere on the line has already failed by now.
  if (o.help || o.version) return o;
  if (o.dataDir.empty()) return common::Fail("--data is required");
  if (o.apiKey.empty())
    return common::Fail("an API key is required: --api-key or FRAMEHOLD_MEDIA_API_KEY");
  return o;
}

}  // namespace framehold::media
