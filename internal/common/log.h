// The process logger: one line per message, "YYYY/MM/DD HH:MM:SS message" in
// local time, on standard error. Safe to call from any thread. It is the only
// mutable global in the program; tests may redirect it with SetLogSink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace framehold::common {

// Writes one line, whatever msg holds: line breaks, other control characters,
// bidirectional overrides and invalid UTF-8 are written as visible escapes
// (common::Visible), so a message cannot end its line and forge another.
void Log(std::string_view msg);

// Formats the log line prefix for a given Unix time in the local zone.
std::string LogPrefix(long long unix_seconds);

// Replaces where complete lines (with their trailing newline) go; an empty
// function restores standard error. Returns the previous sink.
using LogSink = std::function<void(std::string_view line)>;
LogSink SetLogSink(LogSink sink);

}  // namespace framehold::common
