// What an import tells the user: one JSON line per file and a summary, or
// on a terminal one live progress line (with a line of its own for each
// failure) and the summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace framehold::importer {

class Report {
 public:
  using Json = nlohmann::ordered_json;

  explicit Report(bool live);

  // A file (or a path that failed) was found; bytes count towards the total.
  void Found(std::int64_t bytes);
  void Started(const std::string& path);
  void Uploaded(const std::string& path, std::int64_t bytes, Json details);
  void Skipped(const std::string& path, std::int64_t bytes, std::string_view reason,
               Json details = Json::object());
  void Failed(const std::string& path, std::int64_t bytes, std::string_view error);
  // The closing line; also on a terminal.
  void Summary(bool interrupted, std::string_view stopReason);
  bool AnyFailed();

 private:
  using Clock = std::chrono::steady_clock;
  void EndLocked(std::int64_t bytes, const Json& line);
  void DrawLocked();

  const bool live_;
  const Clock::time_point start_;
  std::mutex mu_;
  long total_ = 0, done_ = 0, uploaded_ = 0, skipped_ = 0, failed_ = 0;
  std::int64_t totalBytes_ = 0, doneBytes_ = 0, sentBytes_ = 0;
  std::string current_;
};

}  // namespace framehold::importer
