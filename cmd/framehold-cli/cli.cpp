/*
 * Turns a command's arguments into options and positionals, and its outcome into output and an
 * exit status. A command calls ParseArgs first and gets either an Args to query or an error whose
 * text it hands to UsageError; later failures go through Failed. Error text passes through
 * common::Visible before it reaches standard error, while usage texts are written as they are.
 */
#include "cmd/framehold-cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "internal/common/text.h"

#ifndef FRAMEHOLD_SERVER_URL
#error "FRAMEHOLD_SERVER_URL must be defined by the build"
#endif

namespace framehold::cli {

std::optional<std::string> Args::Get(std::string_view name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

common::Result<Args> ParseArgs(std::span<const std::string> argv,
                               const std::set<std::string, std::less<>>& valued,
                               const std::set<std::string, std::less<>>& flags) {
  Args out;
  bool options_done = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A lone "-" or an empty argument counts as positional, and after "--" so does everything
    // else, even "--at".
    if (options_done || a.size() < 2 || a[0] != '-' || a == "-") {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      out.help = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> value;
    // Only long options split at '=': "--at=-100,-20" gives the name "--at" and the value
    // "-100,-20", while "-o=x" stays whole and ends as an unknown option.
    if (auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    if (valued.contains(name)) {
      if (!value) {
        if (i + 1 >= argv.size()) return common::Fail("option " + name + " needs a value");
        // Taken without looking at it, so "-o -" and "--at -100,-20" work although both values
        // start with a dash. A repeated option keeps its last value.
        value = argv[++i];
      }
      out.options[name] = *value;
    } else if (flags.contains(name) && !value) {
      out.options[name] = "";
    } else {
      return common::Fail("unknown option " + name);
    }
  }
  return out;
}

void PrintJson(const nlohmann::ordered_json& value) {
  // The replace handler substitutes invalid UTF-8, which a file name may contain; the default
  // handler would throw.
  std::cout << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
            << std::flush;
}

int Failed(const common::Error& err) {
  // Error texts carry outside text (server messages, file names, window
  // titles): one line, nothing that steers the terminal.
  std::fprintf(stderr, "%s\n", common::Visible(err.Text()).c_str());
  return kFailed;
}

int UsageError(std::string_view command, std::string_view raw, std::string_view usage) {
  const std::string message = common::Visible(raw);
  std::fprintf(stderr, "framehold-cli %.*s: %.*s\n%.*s", static_cast<int>(command.size()),
               command.data(), static_cast<int>(message.size()), message.data(),
               static_cast<int>(usage.size()), usage.data());
  return kUsage;
}

int Help(std::string_view usage) {
  std::fwrite(usage.data(), 1, usage.size(), stdout);
  return kOK;
}

std::string ServerURL(const Args& args) {
  if (auto s = args.Get("--server")) return *s;
  return FRAMEHOLD_SERVER_URL;
}

}  // namespace framehold::cli
