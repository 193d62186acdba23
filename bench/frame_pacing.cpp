// frame_pacing: whether captures make a game stutter. With a 2560x1440
// game-like frame on screen, runs bench/frame_load.c (THREADS threads, each
// WORK ms of work per 16.7 ms frame, 12 by default) three times for SECONDS
// each: alone;
// while `framehold-cli run` takes a capture (SIGUSR1) every PERIOD seconds
// and uploads it to framehold-media; and while scrot writes a PNG every
// PERIOD seconds. Prints, per run, the frames over 1.5x the budget and the
// worst frame, those of them that overlapped a capture ("during": from the
// press to the upload acknowledged, or scrot's whole process), and how long
// each capture took. Late frames outside captures are the machine's own
// noise, which the run alone shows. Run it under
//   scripts/with-x11.sh --wm --screen 2560x1440 -- BUILD/bench/frame_pacing [THREADS SECONDS
//   PERIOD [WORK]]
// THREADS defaults to the number of cores it may run on (a game busy on
// every core); `taskset -c 0,1` before it stands in for a 2-core machine.
// WORK 16.7 is a game that leaves no core idle: every frame then takes its
// whole budget or more, and what counts is how long each capture takes.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/game_frame.h"
#include "bench/measure.h"
#include "tests/support/process.h"
#include "tests/x11/testwin_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using framehold::bench::Median;
using framehold::bench::Ms;
using framehold::testutil::Child;
using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "frame_pacing: %s\n", why.c_str());
  std::exit(1);
}

struct Result {
  std::string load;              // frame_load's line
  std::vector<double> captures;  // ms each
  int failed = 0;
  int late_during = 0;      // late frames that overlapped a capture
  double worst_during = 0;  // ms
  std::string offsets;      // when each of them began, ms after its capture began
};

// CLOCK_MONOTONIC in ms, the clock of frame_load's "late" lines.
double MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double LoadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

void Print(const char* name, const Result& r) {
  double worst = 0;
  for (double c : r.captures) worst = std::max(worst, c);
  std::printf("%-10s %-44s during captures: over %d worst %4.1f   ", name, r.load.c_str(),
              r.late_during, r.worst_during);
  std::printf("captures %zu (failed %d), median %.0f ms, worst %.0f ms\n", r.captures.size(),
              r.failed, Median(r.captures), worst);
  if (!r.offsets.empty())
    std::printf("%-10s late frames began at (ms after the capture began):%s\n", "",
                r.offsets.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  const long cores = sched_getaffinity(0, sizeof usable, &usable) == 0
                         ? CPU_COUNT(&usable)
                         : sysconf(_SC_NPROCESSORS_ONLN);
  const int threads = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(cores);
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  const double period = argc > 3 ? std::atof(argv[3]) : 3.0;
  const std::string work = argc > 4 ? argv[4] : "12";
  const bool busy = std::atof(work.c_str()) >= 16.7;
  constexpr int kWidth = 2560, kHeight = 1440;

  char dir_template[] = "/tmp/frame-pacing-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  framehold::bench::WriteGameFramePPM(dir + "/frame.ppm", kWidth, kHeight);
  framehold::testx11::TestWindow frame(
      {"--title", "Pacing Quest", "--ppm", dir + "/frame.ppm", "--geometry", "2560x1440+0+0"});

  const std::string key = "bench-key";
  // The media service stands in for the remote store, whose work a player's
  // machine never does. On a core the benchmark does not run on (taskset
  // left some out) it takes nothing from the game; otherwise it runs in the
  // idle class, which is as near as one machine comes (its bursts of work
  // still cost the game a frame now and then; at nice 19 they cost more: the
  // core it holds counts as busy, and a waking game thread may queue behind
  // the other instead). A game that leaves no core idle would starve it in
  // the idle class, so then it runs as any program does and its time counts
  // in each capture's.
  std::vector<std::string> serve = {
      FRAMEHOLD_MEDIA_BIN,      "--port", "0", "--data", dir + "/data", "--limit",
      std::to_string(1LL << 40)};
  std::string others;  // online cores outside the benchmark's own
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  for (std::size_t cpu = 0; static_cast<long>(cpu) < online && cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &usable)) others += (others.empty() ? "" : ",") + std::to_string(cpu);
  }
  std::string media_where = "as any program";
  if (!others.empty()) {
    serve.insert(serve.begin(), {"/usr/bin/taskset", "-c", others});
    media_where = "on the other cores";
  } else if (!busy) {
    serve.insert(serve.begin(), {"/usr/bin/chrt", "--idle", "0"});
    media_where = "in the idle class";
  }
  Child media(serve, {"FRAMEHOLD_MEDIA_API_KEY=" + key}, dir + "/media.log");
  const std::string listening = media.ReadLine();
  if (listening.find("http://") == std::string::npos) Die("framehold-media did not start");
  const std::string url = listening.substr(listening.find("http://"));
  Child run({FRAMEHOLD_CLI_BIN, "run", "--server", url, "--shortcut", "f12"},
            {"FRAMEHOLD_API_KEY=" + key}, dir + "/run.log");
  if (run.ReadLine().find("\"shortcut\"") == std::string::npos)
    Die("framehold-cli run did not start");
  // One capture first, so that the runs compare steady states.
  run.Signal(SIGUSR1);
  if (run.ReadLine(60s).find("\"uploaded\"") == std::string::npos) Die("no first upload");

  const std::vector<std::string> load = {FRAMEHOLD_FRAME_LOAD, std::to_string(threads), work,
                                         "16.7", std::to_string(seconds)};
  // Captures at PERIOD, 2 PERIOD, ... while the load runs; `take` times one.
  auto with = [&](auto take) {
    Result r;
    std::vector<std::pair<double, double>> windows;  // each capture's start and end
    Child game(load, {}, dir + "/load.log");
    const auto begin = Clock::now();
    for (int i = 1; period * i < seconds - 1; ++i) {
      std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(period * i)));
      const double start = MonotonicMs();
      const std::optional<double> ms = take();
      windows.emplace_back(start, MonotonicMs());
      if (ms) {
        r.captures.push_back(*ms);
      } else {
        ++r.failed;
      }
    }
    r.load = game.ReadLine(std::chrono::seconds(seconds + 30));
    for (std::string line; !(line = game.ReadLine(5s)).empty();) {
      std::istringstream in(line);
      std::string word;
      double begin_ms = 0, frame_ms = 0;
      if (!(in >> word >> begin_ms >> frame_ms) || word != "late") continue;
      for (const auto& [from, to] : windows) {
        if (begin_ms < to && begin_ms + frame_ms > from) {
          ++r.late_during;
          r.worst_during = std::max(r.worst_during, frame_ms);
          r.offsets += " " + std::to_string(std::lround(begin_ms - from));
          break;
        }
      }
    }
    return r;
  };

  const double load_before = LoadAverage();
  Result alone = with([]() -> std::optional<double> { return std::nullopt; });
  alone.failed = 0;  // nothing was asked of it
  const Result ours = with([&]() -> std::optional<double> {
    const auto t0 = Clock::now();
    run.Signal(SIGUSR1);
    const std::string line = run.ReadLine(30s);
    if (line.find("\"uploaded\"") == std::string::npos) return std::nullopt;
    return Ms(Clock::now() - t0);
  });
  const std::string shot = dir + "/scrot.png";
  const Result scrot = with([&]() -> std::optional<double> {
    const auto t0 = Clock::now();
    const int status = std::system(("scrot -o '" + shot + "'").c_str());
    if (status != 0) return std::nullopt;
    return Ms(Clock::now() - t0);
  });
  run.Stop();

  std::printf(
      "frame_pacing: %d threads x %s ms per 16.7 ms frame, %d s per run, a capture every "
      "%.1f s, %ldx cores, media service %s, load average %.2f before, %.2f after\n",
      threads, work.c_str(), seconds, period, cores, media_where.c_str(), load_before,
      LoadAverage());
  Print("alone", alone);
  Print("framehold", ours);
  Print("scrot", scrot);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
