// A program started by an end-to-end test: standard output read line by line
// through a pipe, standard error collected in a file, signals sent by pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace framehold::engine::testing {

class Child {
 public:
  // `env` entries ("NAME=value") replace or add to the test's environment.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        std::string stderrPath);
  ~Child();  // SIGKILL if still running, then reaped
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line without its newline; "" at the end of output or when none
  // comes within `patience`.
  std::string ReadLine(std::chrono::milliseconds patience = std::chrono::seconds(30));
  void Signal(int sig);
  // Waits for the exit; the exit status, or 128 + signal number.
  int Wait();
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::string stderrPath_;
  int status_ = -1;
};

}  // namespace framehold::engine::testing
