/*
 * Captures one display and delivers the PNG to a file or to standard output, with a JSON summary
 * beside it. RunCapture settles the arguments first, then the point, then takes the picture, and
 * only then opens the output, so bad usage or a failed capture neither creates a file nor
 * truncates an existing one. The file paths end in Save, which takes over the descriptor; standard
 * output gets WriteAll alone and stays open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/capture/capture.h"
#include "internal/common/syserror.h"
#include "internal/common/timefmt.h"
#include "internal/window/window.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kCaptureHelp =
    "usage: framehold-cli capture [--at X,Y] [-o FILE]\n"
    "\n"
    "Captures the whole display that contains the point X,Y of the global display\n"
    "space (default: the frontmost window's centre; display 0 when no display\n"
    "contains it) and writes it as PNG to FILE (default: framehold-DATE-TIME.png\n"
    "in the current folder, named after the local time and never overwriting a\n"
    "file). Prints {\"width\": N, \"height\": N, \"bytes\": N, \"file\": PATH}.\n"
    "\n"
    "  --at X,Y      the point, e.g. --at=-100,-20 for a display above or left\n"
    "  -o, --output  FILE, or - for standard output; the JSON then goes to\n"
    "                standard error so that standard output holds only the PNG\n";

struct Point {
  std::int64_t x = 0, y = 0;
};

// Splits at the first comma and requires both halves to be whole decimal integers. "-100,-20"
// gives x = -100 and y = -20; "1,2,3" fails because the second half "2,3" is not used up, and "1,
// 2" fails because from_chars skips no spaces.
std::optional<Point> ParsePoint(std::string_view s) {
  auto comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto num = [](std::string_view t) -> std::optional<std::int64_t> {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // An error code covers overflow and missing digits; the end check rejects trailing characters
    // such as the "px" in "10px".
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return v;
  };
  auto x = num(s.substr(0, comma)), y = num(s.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

common::Status WriteAll(int fd, std::span<const std::uint8_t> data, const std::string& name) {
  std::size_t done = 0;
  // One write may accept only part of the data, above all on a pipe, so the loop continues from
  // the count already written. EINTR means that nothing was written yet, and the same piece is
  // tried again.
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::Fail(common::SysError("write", name, errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Creates the default file, adding "-1", "-2", ... when captures within the
// same second would otherwise overwrite each other.
common::Result<std::pair<int, std::string>> CreateDefault() {
  const std::string stem = "framehold-" + common::FileStamp(common::ZonedTime::Now());
  for (int i = 0; i < 1000; ++i) {
    std::string name = stem + (i == 0 ? "" : "-" + std::to_string(i)) + ".png";
    // O_EXCL makes the existence check and the creation one step, so two captures running at once
    // can't both get the same name. The first try has no suffix, the second adds "-1", and the
    // last adds "-999".
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair{fd, name};
    // Only a taken name is worth another try; a missing permission or a full disk would fail for
    // the next name too.
    if (errno != EEXIST) return common::Fail(common::SysError("create", name, errno));
  }
  return common::Fail("create " + stem + ".png: too many captures in one second");
}

// Owns fd from here on and closes it even when writing failed.
common::Status Save(std::span<const std::uint8_t> png, const std::string& name, int fd) {
  auto ok = WriteAll(fd, png, name);
  // close can report a write error that the system held back, so its result counts as well. An
  // earlier error from WriteAll takes precedence.
  if (close(fd) != 0 && ok) return common::Fail(common::SysError("write", name, errno));
  return ok;
}

}  // namespace

int RunCapture(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--at", "-o", "--output"});
  if (!args) return UsageError("capture", args.error().Text(), kCaptureHelp);
  if (args->help) return Help(kCaptureHelp);
  if (!args->positional.empty()) {
    return UsageError("capture", "unexpected argument " + args->positional[0], kCaptureHelp);
  }
  Point at;
  if (auto s = args->Get("--at")) {
    auto p = ParsePoint(*s);
    if (!p) return UsageError("capture", "--at needs X,Y (integers)", kCaptureHelp);
    at = *p;
  } else {
    window::Active front = window::Frontmost();
    at = {front.X, front.Y};
  }
  // The two spellings are separate entries in the options map; "-o" wins when both are given.
  std::optional<std::string> output = args->Get("-o");
  if (!output) output = args->Get("--output");

  auto shot = capture::Screen(at.x, at.y);
  if (!shot) return Failed(shot.error());

  std::string name;
  if (output && *output == "-") {
    name = "-";
    if (auto ok = WriteAll(STDOUT_FILENO, shot->PNG, "standard output"); !ok) {
      return Failed(ok.error());
    }
  } else if (output) {
    name = *output;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Failed(common::SysError("create", name, errno));
    if (auto ok = Save(shot->PNG, name, fd); !ok) return Failed(ok.error());
  } else {
    auto created = CreateDefault();
    if (!created) return Failed(created.error());
    name = created->second;
    if (auto ok = Save(shot->PNG, name, created->first); !ok) return Failed(ok.error());
  }

  nlohmann::ordered_json out;
  out["width"] = shot->Width;
  out["height"] = shot->Height;
  out["bytes"] = shot->PNG.size();
  out["file"] = name;
  // The name "-" is set only for standard output, since that value never reaches the branch that
  // opens a file.
  if (name != "-") {
    PrintJson(out);
  } else {
    // Standard output holds the PNG alone.
    std::cerr << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
              << std::flush;
  }
  return kOK;
}

}  // namespace framehold::cli
