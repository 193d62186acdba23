// Child processes for end-to-end tests: run a program to completion and
// collect its output, or keep one running, read its standard output line by
// line through a pipe, signal it and collect its exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace framehold::testutil {

struct RunResult {
  int exit = -1;  // -1 if the program was killed by a signal
  std::string out;
  std::string err;
};

// Runs argv with the current environment plus `env` ("NAME=value" entries,
// which replace variables of the same name).
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A long-running child whose standard output is a pipe and whose standard
// error is appended to a file (so a restarted server's log continues in the
// same file). Children start with the default signal mask and dispositions,
// whatever the test's threads have blocked.
class Child {
 public:
  // `env` entries ("NAME=value") replace or add to the test's environment.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        std::string stderrPath);
  // If still running: SIGTERM, a short grace to shut down cleanly, then
  // SIGKILL; always reaped, so no test leaves a process behind.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line without its newline; "" at the end of output or when none
  // comes within `patience`. Output left in the pipe can still be read after
  // the child has exited.
  std::string ReadLine(std::chrono::milliseconds patience = std::chrono::seconds(30));
  // Sends `sig`; does nothing once the child has been reaped.
  void Signal(int sig);
  // Waits for the exit; the exit status, or 128 + signal number.
  int Wait();
  // Sends SIGTERM (unless already reaped) and waits; the exit status, or -1
  // if the child was killed by a signal.
  int Stop();
  // Everything written to standard error so far.
  std::string Stderr() const;
  // The process id, for reading /proc/<pid>.
  pid_t Pid() const { return pid_; }

 private:
  void Reap();

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::string stderrPath_;
  bool reaped_ = false;
  int exitCode_ = -1;   // set when the child exited normally
  int termSignal_ = 0;  // set when a signal ended it
};

}  // namespace framehold::testutil
