// The threads of this process as the kernel shows them: name, nice value
// and scheduling policy, from /proc/self/task/<tid>/stat.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace framehold::testutil {

struct ThreadStat {
  pid_t tid = 0;
  std::string name;
  int nice = 0;
  int policy = 0;  // SCHED_OTHER, SCHED_IDLE, ...
};

inline std::optional<ThreadStat> ReadThreadStat(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "tid (name) state ppid ..."; the name may hold spaces and parentheses.
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ThreadStat s{.tid = tid, .name = line.substr(open + 1, close - open - 1)};
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // Fields 3 to 18 come before the nice value (field 19).
  for (int i = 3; i <= 18 && (rest >> field); ++i) {
  }
  if (!(rest >> s.nice)) return std::nullopt;
  // Fields 20 to 40 come before the policy (field 41).
  for (int i = 20; i <= 40 && (rest >> field); ++i) {
  }
  if (!(rest >> s.policy)) return std::nullopt;
  return s;
}

inline std::vector<ThreadStat> ThreadStats() {
  std::vector<ThreadStat> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (auto s = ReadThreadStat(static_cast<pid_t>(std::stoi(e.path().filename().string())))) {
      out.push_back(*s);
    }
  }
  return out;
}

}  // namespace framehold::testutil
