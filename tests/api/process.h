// Child processes for end-to-end tests: run a program to completion and
// collect its output, or keep a server running and read its first line.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace framehold::testutil {

struct RunResult {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs argv with the current environment plus `env` ("NAME=value" entries,
// which replace variables of the same name).
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A long-running child whose standard output is a pipe and whose standard
// error goes to a file. Stopped with SIGTERM and reaped on destruction.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& stderrPath);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // One line of standard output without its newline; "" at end of output or
  // after 10 seconds without one.
  std::string ReadLine();
  // Sends SIGTERM and waits; returns the exit status (-1 if killed).
  int Stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

}  // namespace framehold::testutil
