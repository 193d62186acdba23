/*
 * Counts what becomes of the files of an import and writes it to stdout. Found raises the totals;
 * each outcome raises its own count and goes through EndLocked, which marks the file done and then
 * prints a JSON line or redraws the progress line. The public methods take the mutex and the
 * Locked helpers expect it held, so lines from several workers do not mix.
 */
#include "internal/importer/report.h"

#include <cmath>
#include <cstdio>

#include "internal/api/label.h"
#include "internal/common/text.h"

namespace framehold::importer {
namespace {

void Print(const Report::Json& line) {
  // A file name need not be valid UTF-8, and the default error handler would throw on one that is
  // not; this one writes replacement characters instead.
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fputs(text.c_str(), stdout);
}

}  // namespace

Report::Report(bool live) : live_(live), start_(Clock::now()) {}

void Report::Found(std::int64_t bytes) {
  std::lock_guard lock(mu_);
  ++total_;
  totalBytes_ += bytes;
  DrawLocked();
}

void Report::Started(const std::string& path) {
  std::lock_guard lock(mu_);
  current_ = path;
  DrawLocked();
}

void Report::Uploaded(const std::string& path, std::int64_t bytes, Json details) {
  std::lock_guard lock(mu_);
  ++uploaded_;
  // Only uploads count here, while doneBytes_ also takes in skipped and failed files.
  sentBytes_ += bytes;
  Json line;
  line["result"] = "uploaded";
  line["file"] = path;
  // A key in details replaces one of the same name set above.
  line.update(details);
  EndLocked(bytes, line);
}

void Report::Skipped(const std::string& path, std::int64_t bytes, std::string_view reason,
                     Json details) {
  std::lock_guard lock(mu_);
  ++skipped_;
  Json line;
  line["result"] = "skipped";
  line["file"] = path;
  line["reason"] = reason;
  line.update(details);
  EndLocked(bytes, line);
}

void Report::Failed(const std::string& path, std::int64_t bytes, std::string_view error) {
  std::lock_guard lock(mu_);
  ++failed_;
  Json line;
  line["result"] = "failed";
  line["file"] = path;
  line["error"] = error;
  EndLocked(bytes, line);
}

void Report::Summary(bool interrupted, std::string_view stopReason) {
  std::lock_guard lock(mu_);
  if (live_) std::fputs("\r\033[K", stdout);
  Json line;
  line["result"] = "summary";
  line["files"] = done_;
  line["uploaded"] = uploaded_;
  line["skipped"] = skipped_;
  line["failed"] = failed_;
  line["bytes_uploaded"] = sentBytes_;
  // Rounded to milliseconds: 12.34567 becomes 12.346.
  line["seconds"] =
      std::round(std::chrono::duration<double>(Clock::now() - start_).count() * 1000) / 1000;
  line["interrupted"] = interrupted;
  if (!stopReason.empty()) line["stopped_by"] = stopReason;
  Print(line);
  std::fflush(stdout);
}

bool Report::AnyFailed() {
  std::lock_guard lock(mu_);
  return failed_ > 0;
}

void Report::EndLocked(std::int64_t bytes, const Json& line) {
  ++done_;
  doneBytes_ += bytes;
  if (!live_) {
    Print(line);
    std::fflush(stdout);
    return;
  }
  // On a terminal only failures get a line of their own, above the live one.
  if (line["result"] == "failed") {
    std::fprintf(stdout, "\r\033[Kfailed: %s: %s\n",
                 common::Quote(line["file"].get<std::string>()).c_str(),
                 line["error"].get<std::string>().c_str());
  }
  DrawLocked();
}

void Report::DrawLocked() {
  if (!live_) return;
  const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = secs > 0 ? static_cast<double>(doneBytes_) / secs : 0;
  std::string left = "?";
  // With 300 MB found and 100 MB done in 20 s, the rate is 5 MB/s and 40 s are left. A file that
  // grew after it was found can carry doneBytes_ past totalBytes_; the time left is then unknown.
  if (rate > 0 && totalBytes_ >= doneBytes_) {
    left = std::to_string(static_cast<long>(static_cast<double>(totalBytes_ - doneBytes_) / rate)) +
           " s";
  }
  // Kept short because a line that wraps would not be erased whole by the next redraw.
  const std::string name =
      current_.empty() ? ""
                       : std::string(common::CutUtf8(common::Quote(api::BaseName(current_)), 40));
  std::fprintf(stdout, "\r\033[K%ld/%ld files, %.1f MB, %.1f MB/s, %s left %s", done_, total_,
               static_cast<double>(doneBytes_) / 1e6, rate / 1e6, left.c_str(), name.c_str());
  std::fflush(stdout);
}

}  // namespace framehold::importer
