/*
 * Starts programs with posix_spawn and collects what they print and how they end. Run drains both
 * output pipes until they close and then waits, whereas Child keeps its pipe open and hands out
 * lines on demand. A Child's exit is collected once, in Reap or in the destructor, and the stored
 * result answers later calls to Wait and Stop.
 */
#include "tests/support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace framehold::testutil {
namespace {

// Long enough for a sanitizer build to shut down on SIGTERM and write its
// report; short enough that a child which ignores SIGTERM does not hang the
// suite.
constexpr auto kStopGrace = std::chrono::seconds(5);

std::vector<std::string> MergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its "=", so an extra "PATH=/x" replaces PATH but leaves PATHEXT alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.starts_with(name);
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The pointers lead into the strings of `v`, which must stay alive and unchanged while the result
// is in use. The closing null is the end mark that posix_spawn expects.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv with `outFd` and `errFd` as its standard output and error. The
// child gets the default signal mask and dispositions: a test thread may
// block signals the program relies on.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
            int errFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copies made by dup2 survive the exec, while the pipe ends themselves are close-on-exec and
  // vanish from the child.
  posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags posix_spawn ignores the mask and the default set given above.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = MergedEnv(env);
  auto cargs = CStrings(args);
  auto cenv = CStrings(envs);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program. It returns an
  // error number rather than setting errno.
  const int rc = posix_spawn(&pid, cargs[0], &fa, &attr, cargs.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  return pid;
}

// Blocks until `pid` ends; its raw wait status, or -1 if it cannot be waited
// for.
int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("pipe");
  }
  const pid_t pid = Spawn(argv, env, out[1], err[1]);
  // The parent must drop its write ends, or the reads below would never see the end of output.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  RunResult r;
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  // Both pipes are served together, because a child blocked on a full error pipe would never
  // finish its standard output.
  while (open > 0) {
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(p[i].fd);
        // poll skips negative descriptors, so the closed pipe no longer wakes the loop while the
        // other is still open.
        p[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  for (const pollfd& q : p) {
    if (q.fd >= 0) close(q.fd);
  }
  const int status = WaitStatus(pid);
  r.exit = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             std::string stderrPath)
    : stderrPath_(std::move(stderrPath)) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // O_APPEND keeps what an earlier child wrote to the same path, and Stderr returns that too.
  const int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (err < 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("open " + stderrPath_);
  }
  pid_ = Spawn(argv, env, out[1], err);
  close(out[1]);
  close(err);
  if (pid_ < 0) {
    // A constructor that throws gets no destructor call, so the read end is closed here.
    close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  out_ = out[0];
}

Child::~Child() {
  if (!reaped_) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    int status = 0;
    pid_t done = 0;
    for (;;) {
      // waitpid has no timeout, so it is polled every 10 ms until the grace runs out. A result of
      // 0 means the child still runs; the child's pid means it has now been reaped.
      done = waitpid(pid_, &status, WNOHANG);
      if (done < 0 && errno == EINTR) continue;
      if (done != 0 || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this wait needs no limit of its own.
      WaitStatus(pid_);
    }
  }
  if (out_ >= 0) close(out_);
}

std::string Child::ReadLine(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already read is returned even
    // with no patience left. After one read of "a\nb\n", the first call gives "a" and the next
    // gives "b" without touching the pipe.
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above decides
    // whether to give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return "";
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

void Child::Signal(int sig) {
  // Once reaped, the pid may already belong to another process.
  if (!reaped_) kill(pid_, sig);
}

void Child::Reap() {
  if (reaped_) return;
  const int status = WaitStatus(pid_);
  // Set even when the wait failed, so the pid is not signalled or waited for again; exitCode_ then
  // stays -1.
  reaped_ = true;
  if (status < 0) return;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
}

int Child::Wait() {
  Reap();
  // As in a shell, a child ended by SIGKILL (9) gives 137.
  return termSignal_ != 0 ? 128 + termSignal_ : exitCode_;
}

int Child::Stop() {
  // After an earlier Wait this sends nothing and Reap returns at once, leaving the stored exit
  // code.
  Signal(SIGTERM);
  Reap();
  return exitCode_;
}

std::string Child::Stderr() const {
  std::ifstream in(stderrPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace framehold::testutil
