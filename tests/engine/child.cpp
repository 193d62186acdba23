/*
 * Runs a program with posix_spawn and holds the two ends a test needs: a pipe for its standard
 * output and a file for its standard error. ReadLine cuts the pipe's bytes into lines through
 * buffered_, while Stderr reads the file afresh on each call. Wait reaps the process once and
 * keeps the result in status_, which also tells the destructor whether there is still something to
 * kill.
 */
#include "tests/engine/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace framehold::engine::testing {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             std::string stderrPath)
    : stderrPath_(std::move(stderrPath)) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so an override of "PATH=" does not also drop "PATHEXT=".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : env) replaced = replaced || x.starts_with(name);
    if (!replaced) envs.push_back(entry);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<std::string> args = argv;
  std::vector<char*> cargs, cenv;
  // The pointers refer into args and envs, so both vectors must be complete by now and stay
  // unchanged until the spawn.
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps these descriptors out of the child; the dup2 copies at 1 and 2 do not
  // inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0) throw std::runtime_error("open " + stderrPath_);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  // Children start with the default signal mask and dispositions whatever
  // the test's threads have.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // No PATH search is made, so argv[0] has to be a path. Failure comes back as the return value.
  const int rc = posix_spawn(&pid_, cargs[0], &fa, &attr, cargs.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held the write end, reading would not reach the end of output.
  close(out[1]);
  close(err);
  if (rc != 0) {
    // The destructor does not run for a constructor that throws, so the read end is closed by
    // hand.
    close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  out_ = out[0];
}

Child::~Child() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (out_ >= 0) close(out_);
}

// One read may bring several lines; the rest stay in buffered_ for later calls. An empty line also
// returns "", just like the end of output or a timeout.
std::string Child::ReadLine(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return "";
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

void Child::Signal(int sig) { kill(pid_, sig); }

int Child::Wait() {
  // A reaped process cannot be waited for again, so later calls return the stored status.
  if (status_ >= 0) return status_;
  int st = 0;
  while (waitpid(pid_, &st, 0) < 0) {
  }
  // A child ended by SIGKILL, signal 9, gives 137.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

std::string Child::Stderr() const {
  std::ifstream in(stderrPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace framehold::engine::testing
