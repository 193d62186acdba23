// capture_bench: capture plus PNG encoding of a 2560x1440 monitor showing a
// game-like frame, against scrot on the same monitor in the same run.
//
// Puts GameFrame on screen (a window covering the monitor), then runs, in
// alternating order, each of:
//   scrot                  a new process per capture (wall time)
//   capture::Screen        the library call the capture engine makes, timed
//                          inside a freshly forked process so that every
//                          run starts cold, as the first capture of a session
//   framehold-cli capture  a new process per capture (wall time)
// and prints the medians, their ratios to scrot and the PNG size ratio.
// Run it under a 2560x1440 X server: bench/capture.sh does that.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/game_frame.h"
#include "bench/measure.h"
#include "internal/capture/capture.h"
#include "tests/x11/testwin_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using framehold::bench::Median;
using framehold::bench::Ms;
constexpr int kWidth = 2560, kHeight = 1440;

// Runs a program to completion and returns its wall time in milliseconds;
// exits on failure.
double TimeProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "capture_bench: cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "capture_bench: %s failed\n", argv[0]);
    std::exit(1);
  }
  return Ms(t1 - t0);
}

struct LibraryRun {
  double ms = 0;
  std::size_t bytes = 0;
};

// capture::Screen in a forked child, so no allocation of an earlier run
// warms the next one.
LibraryRun TimeLibrary(const std::string& out) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto t0 = Clock::now();
    auto shot = framehold::capture::Screen(10, 10);
    auto t1 = Clock::now();
    if (!shot) {
      std::fprintf(stderr, "capture_bench: %s\n", shot.error().Text().c_str());
      _exit(1);
    }
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(shot->PNG.data()),
               static_cast<std::streamsize>(shot->PNG.size()));
    LibraryRun r{Ms(t1 - t0), shot->PNG.size()};
    ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == sizeof r ? 0 : 1);
  }
  close(fds[1]);
  LibraryRun r;
  bool ok = read(fds[0], &r, sizeof r) == sizeof r;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return r;
}

std::size_t FileSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<std::size_t>(f.tellg());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  char dir_template[] = "/tmp/capture-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string ppm = dir + "/frame.ppm", ours = dir + "/ours.png", cli = dir + "/cli.png",
                    scrot = dir + "/scrot.png";

  {
    auto bgrx = framehold::bench::GameFrame(kWidth, kHeight);
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
      const char rgb[3] = {static_cast<char>(bgrx[i + 2]), static_cast<char>(bgrx[i + 1]),
                           static_cast<char>(bgrx[i])};
      f.write(rgb, 3);
    }
  }
  framehold::testx11::TestWindow frame({"--override", "--ppm", ppm, "--geometry", "2560x1440+0+0"});

  std::vector<double> scrot_ms, lib_ms, cli_ms;
  std::size_t lib_bytes = 0;
  for (int i = 0; i < runs; ++i) {
    // Alternate the order so that neither side always runs right after the other.
    auto run_scrot = [&] { scrot_ms.push_back(TimeProcess({"scrot", "-o", scrot})); };
    auto run_ours = [&] {
      LibraryRun r = TimeLibrary(ours);
      lib_ms.push_back(r.ms);
      lib_bytes = r.bytes;
      cli_ms.push_back(TimeProcess({FRAMEHOLD_CLI, "capture", "--at", "10,10", "-o", cli}));
    };
    if (i % 2 == 0) {
      run_scrot();
      run_ours();
    } else {
      run_ours();
      run_scrot();
    }
  }

  const double s = Median(scrot_ms), l = Median(lib_ms), c = Median(cli_ms);
  const std::size_t scrot_bytes = FileSize(scrot);
  std::printf("capture of a %dx%d game-like frame, median of %d runs each\n", kWidth, kHeight,
              runs);
  std::printf("  scrot                      %7.1f ms  %9zu bytes\n", s, scrot_bytes);
  std::printf("  capture::Screen (library)  %7.1f ms  %9zu bytes\n", l, lib_bytes);
  std::printf("  framehold-cli capture      %7.1f ms  %9zu bytes\n", c, FileSize(cli));
  std::printf("time ratio, library / scrot: %.3f (target <= 0.12)\n", l / s);
  std::printf("time ratio, CLI / scrot:     %.3f (target <= 0.15)\n", c / s);
  std::printf("size ratio, ours / scrot:    %.3f (target <= 1.00)\n",
              static_cast<double>(lib_bytes) / static_cast<double>(scrot_bytes));
  std::string cleanup = "rm -rf " + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
