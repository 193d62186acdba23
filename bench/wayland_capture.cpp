// wayland_capture: one capture per backend on a headless Wayland desktop,
// from the trigger to the PNG in memory, against grim on the same frame.
//
// Shows a 2560x1440 game-like frame full screen, first as an X11 window
// (through Xwayland: the window's own pixels), then as a native Wayland
// window, and for each runs, in turns:
//   Framehold  window::Frontmost plus capture::Screen, the library calls a
//              capture makes, in this process as in a running Framehold;
//              for the Wayland window twice on the same frame: through the
//              compositor's screen copy, and through the Screenshot portal
//              (FRAMEHOLD_NO_SCREENCOPY=1)
//   grim       a new process per picture, PNG to a pipe (wall time)
// and prints the medians and their ratios. Run it with bench/wayland.sh.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/game_frame.h"
#include "bench/measure.h"
#include "internal/capture/capture.h"
#include "internal/window/window.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using framehold::bench::Median;
using framehold::bench::Ms;
constexpr int kWidth = 2560, kHeight = 1440;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "wayland_capture: %s\n", why.c_str());
  std::exit(1);
}

pid_t Spawn(const std::vector<std::string>& args, int out_fd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    Die("cannot run " + args[0]);
  }
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

double TimeGrim() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto t0 = Clock::now();
  const pid_t pid = Spawn({"grim", "-"}, null);
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  close(null);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("grim failed");
  return Ms(t1 - t0);
}

double TimeFramehold() {
  auto t0 = Clock::now();
  const framehold::window::Active front = framehold::window::Frontmost();
  auto shot = framehold::capture::Screen(front.X, front.Y);
  auto t1 = Clock::now();
  if (!shot) Die(shot.error().Text());
  if (shot->Width != kWidth || shot->Height != kHeight) Die("the capture is not the monitor");
  return Ms(t1 - t0);
}

// The frame full screen through GDK_BACKEND=backend, until Close.
class Window {
 public:
  Window(const std::string& script, const std::string& image, const char* backend) {
    setenv("GDK_BACKEND", backend, 1);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) Die("pipe");
    pid_ = Spawn({script, "Bench Frame", "0", "full", image}, fds[1]);
    close(fds[1]);
    unsetenv("GDK_BACKEND");
    char line[64] = {};
    const ssize_t n = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    if (n <= 0 || std::string(line).rfind("drawn", 0) != 0) Die("the window did not show");
  }
  ~Window() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

 private:
  pid_t pid_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Die("usage: wayland_capture WAYLAND_WINDOW_PY [RUNS]");
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  char dir_template[] = "/tmp/wayland-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string ppm = dir + "/frame.ppm";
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
  std::printf("| backend | Framehold (window + capture + PNG) | grim (process) | ratio |\n");
  {
    Window frame(argv[1], ppm, "x11");
    std::vector<double> ours, grim;
    for (int i = 0; i < runs; ++i) {
      // Alternate the order so that neither side always runs right after the other.
      if (i % 2 == 0) {
        ours.push_back(TimeFramehold());
        grim.push_back(TimeGrim());
      } else {
        grim.push_back(TimeGrim());
        ours.push_back(TimeFramehold());
      }
    }
    std::printf("| X11 game (window pixels) | %.1f ms | %.1f ms | %.3f |\n", Median(ours),
                Median(grim), Median(ours) / Median(grim));
  }
  {
    Window frame(argv[1], ppm, "wayland");
    std::vector<double> direct, portal, grim;
    auto viaPortal = [&] {
      setenv("FRAMEHOLD_NO_SCREENCOPY", "1", 1);
      portal.push_back(TimeFramehold());
      unsetenv("FRAMEHOLD_NO_SCREENCOPY");
    };
    for (int i = 0; i < runs; ++i) {
      // The three in a turning order.
      for (int k = 0; k < 3; ++k) {
        switch ((i + k) % 3) {
          case 0:
            direct.push_back(TimeFramehold());
            break;
          case 1:
            viaPortal();
            break;
          default:
            grim.push_back(TimeGrim());
            break;
        }
      }
    }
    std::printf("| Wayland window (screen copy) | %.1f ms | %.1f ms | %.3f |\n", Median(direct),
                Median(grim), Median(direct) / Median(grim));
    std::printf("| Wayland window (portal) | %.1f ms | %.1f ms | %.3f |\n", Median(portal),
                Median(grim), Median(portal) / Median(grim));
    std::printf("\nscreen copy / portal on the same frame: %.3f\n",
                Median(direct) / Median(portal));
  }
  unlink(ppm.c_str());
  rmdir(dir.c_str());
  return 0;
}
