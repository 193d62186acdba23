// Shared plumbing of framehold-cli's commands: argument parsing, output and
// exit codes. Machine-readable output is one JSON value on standard output; an
// error is its text alone on standard error with exit status 1; bad usage
// exits 2.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/common/error.h"

namespace framehold::cli {

inline constexpr int kOK = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// Options and positional arguments of one command. Options may stand anywhere
// after the command name, as "--name value" or "--name=value"; "--" ends the
// options. "--help" and "-h" set `help`.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;
  bool help = false;

  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return options.contains(name); }
};

// Parses argv. `valued` names the options that take a value, `flags` those
// that take none. Unknown options are a usage error (text in the result).
common::Result<Args> ParseArgs(std::span<const std::string> argv,
                               const std::set<std::string, std::less<>>& valued,
                               const std::set<std::string, std::less<>>& flags = {});

// Prints a JSON value on one line to standard output. Objects keep their
// members in insertion order, which scripts may rely on; a plain
// nlohmann::json converts implicitly.
void PrintJson(const nlohmann::ordered_json& value);

// Prints err's text alone on standard error and returns kFailed.
int Failed(const common::Error& err);

// Prints "framehold-cli <command>: <message>" and the usage text on standard
// error and returns kUsage.
int UsageError(std::string_view command, std::string_view message, std::string_view usage);

// Prints the usage text on standard output and returns kOK.
int Help(std::string_view usage);

// The build-time media service URL, or --server when given.
std::string ServerURL(const Args& args);

// The API key from FRAMEHOLD_API_KEY, else the credential store; a clear
// error when neither has one. The key is never printed.
common::Result<std::string> APIKey();

}  // namespace framehold::cli
