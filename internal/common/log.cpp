#include "internal/common/log.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "internal/common/text.h"

namespace framehold::common {
namespace {

struct Logger {
  std::mutex mu;
  LogSink sink;
};

Logger& TheLogger() {
  static Logger logger;
  return logger;
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string LogPrefix(long long unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void Log(std::string_view msg) {
  std::string line = LogPrefix(static_cast<long long>(std::time(nullptr)));
  line.append(Visible(msg));
  line.push_back('\n');
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mu);
  if (logger.sink) {
    logger.sink(line);
  } else {
    WriteAll(STDERR_FILENO, line);
  }
}

LogSink SetLogSink(LogSink sink) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mu);
  LogSink old = std::move(logger.sink);
  logger.sink = std::move(sink);
  return old;
}

}  // namespace framehold::common
