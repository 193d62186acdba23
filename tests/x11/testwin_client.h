// Starts fh_testwin from a test and talks to it: the window is on screen when
// the constructor returns and goes away with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace framehold::testx11 {

class TestWindow {
 public:
  // `args` are fh_testwin's options, e.g. {"--title", "T", "--geometry", "200x100+10+20"}.
  explicit TestWindow(const std::vector<std::string>& args) {
    // Close-on-exec, so that windows started later do not inherit this one's
    // pipe ends and keep it alive after its stdin is closed.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> all{FH_TESTWIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, FH_TESTWIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start fh_testwin");
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    std::string line = ReadLine();
    if (line.rfind("ready 0x", 0) != 0) throw std::runtime_error("fh_testwin: " + line);
    id_ = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 16));
  }
  ~TestWindow() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  unsigned id() const { return id_; }
  int pid() const { return pid_; }

  // Sends "raise", "iconify" or "activate" and waits until it has taken effect.
  void Command(const std::string& cmd) {
    std::fprintf(to_, "%s\n", cmd.c_str());
    std::fflush(to_);
    std::string line = ReadLine();
    if (line != "ok") throw std::runtime_error("fh_testwin " + cmd + ": " + line);
  }

 private:
  std::string ReadLine() {
    std::string line;
    int c;
    while ((c = std::fgetc(from_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    return line;
  }

  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  unsigned id_ = 0;
};

}  // namespace framehold::testx11
