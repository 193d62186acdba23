/*
 * Converts the page program's options to an argument list and back: ToArgv writes the list for the
 * spawn, and ParsePageProgramArgs reads it in the page process. Parsing stops with an error at the
 * first argument it cannot accept, and required options are checked once the list is read.
 */
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "internal/shell/page_program.h"

namespace framehold::shell {
namespace {

// The refusal for an argument: "page: " and the parts.
std::unexpected<common::Error> Refuse(std::initializer_list<std::string_view> parts) {
  std::string text = "page: ";
  for (std::string_view p : parts) text.append(p);
  return common::Fail(std::move(text));
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // The whole text must be one number that fits T: for an int, "12" passes, "12x" leaves a rest,
  // and "99999999999" is out of range.
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

std::vector<std::string> PageProgramArgs::ToArgv() const {
  std::vector<std::string> argv;
  // Written even at their defaults; with embed 5 and fd 3 the list begins --embed 5 --fd 3.
  for (const auto& [flag, value] :
       {std::pair<const char*, std::string>{"--embed", std::to_string(embed)},
        {"--fd", std::to_string(fd)},
        {"--asset-root", assetRoot},
        {"--url", url}}) {
    argv.emplace_back(flag);
    argv.push_back(value);
  }
  if (dark) argv.emplace_back("--dark");
  if (developerExtras) argv.emplace_back("--developer-extras");
  return argv;
}

common::Result<PageProgramArgs> ParsePageProgramArgs(const std::vector<std::string>& argv) {
  PageProgramArgs args;
  bool embed = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& flag = argv[i];
    if (flag == "--dark") {
      args.dark = true;
      continue;
    }
    if (flag == "--developer-extras") {
      args.developerExtras = true;
      continue;
    }
    if (i + 1 >= argv.size()) return Refuse({flag, " needs a value"});
    // The next argument is taken as the value whatever it looks like, so "--url --dark" sets the
    // url to "--dark". A repeated flag overwrites the earlier value.
    const std::string& value = argv[++i];
    if (flag == "--embed") {
      if (!ParseNumber(value, args.embed) || args.embed == 0) {
        return Refuse({"--embed takes a window id, got \"", value, "\""});
      }
      embed = true;
    } else if (flag == "--fd") {
      if (!ParseNumber(value, args.fd) || args.fd < 3) {
        return Refuse({"--fd takes a descriptor above 2, got \"", value, "\""});
      }
    } else if (flag == "--asset-root") {
      args.assetRoot = value;
    } else if (flag == "--url") {
      // An empty value leaves the url as it was, "/" by default.
      if (!value.empty()) args.url = value;
    } else {
      return Refuse({"unknown argument \"", flag, "\""});
    }
  }
  if (!embed) return common::Fail("page: --embed is required");
  // Still -1 here means no --fd was given, as accepted values start at 3.
  if (args.fd < 0) return common::Fail("page: --fd is required");
  if (args.assetRoot.empty()) return common::Fail("page: --asset-root is required");
  return args;
}

}  // namespace framehold::shell
