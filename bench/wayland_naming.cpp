// wayland_naming: what naming a native Wayland window adds to a capture, on
// the desktop this runs in (sway through its IPC, KDE Plasma through KWin's
// scripting), against the capture itself in the same run.
//
// Shows a titled native Wayland window full screen and runs, alternating:
//   capture  window::Frontmost plus capture::Screen: the pixels, which the
//            naming never delays (it runs after them)
//   named    window::Name: the desktop's account of the focused window and
//            the game name, what a named capture adds over an unnamed one
//   steam    steam::StoreNameOfRunningGame: the /proc walk of the Steam rule
//            (the only naming GNOME gets)
// and prints the medians and the ratio named / capture. Run it with
// bench/naming.sh.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "internal/capture/capture.h"
#include "internal/steam/process.h"
#include "internal/window/window.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using framehold::bench::Median;
using framehold::bench::Ms;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "wayland_naming: %s\n", why.c_str());
  std::exit(1);
}

template <typename Fn>
double Time(Fn fn) {
  const auto t0 = Clock::now();
  fn();
  return Ms(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: wayland_naming DESKTOP WAYLAND_WINDOW_PY [RUNS]");
  const std::string desktop = argv[1];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 15;
  setenv("GDK_BACKEND", "wayland", 1);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Die("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::vector<std::string> args = {argv[2], "Bench Game — Level 1", "5", "full"};
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t window = 0;
  if (posix_spawn(&window, argv[2], &fa, nullptr, cargs.data(), environ) != 0) Die("no window");
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  char line[64] = {};
  const ssize_t n = read(fds[0], line, sizeof line - 1);
  close(fds[0]);
  if (n <= 0 || std::string(line).rfind("drawn", 0) != 0) Die("the window did not show");

  std::vector<double> capture, named, steam;
  std::string game;
  for (int i = 0; i < runs; ++i) {
    framehold::window::Active front;
    capture.push_back(Time([&] {
      front = framehold::window::Frontmost();
      if (!framehold::capture::Screen(front.X, front.Y)) Die("the capture failed");
    }));
    named.push_back(Time([&] { game = framehold::window::Name(front, true).game; }));
    steam.push_back(Time([] { (void)framehold::steam::StoreNameOfRunningGame(); }));
  }
  kill(window, SIGTERM);
  waitpid(window, nullptr, 0);
  std::printf(
      "| desktop | capture (pixels) | naming after it | naming / capture | Steam rule's /proc walk "
      "| game |\n");
  std::printf("| %s | %.1f ms | %.2f ms | %.4f | %.2f ms | %s |\n", desktop.c_str(),
              Median(capture), Median(named), Median(named) / Median(capture), Median(steam),
              game.c_str());
  return 0;
}
