// burst: memory and threads of `framehold-cli run` through a burst of
// presses. With a 2560x1440 game-like frame on screen and framehold-media on
// loopback, sends PRESSES SIGUSR1 (each a press) spread over SECONDS (each
// only once the one before has been taken, as signals do not queue), samples
// the process's resident memory and thread count every 10 ms until every
// capture has been uploaded, and reads the resident memory again AFTER
// seconds after the burst began. Prints idle, peak and after figures; with
// BURST_PMAP=1 in the environment also the largest mappings at the end.
// Run it under a 2560x1440 X server with a window manager:
//   scripts/with-x11.sh --wm --screen 2560x1440 -- BUILD/bench/burst [PRESSES SECONDS AFTER]
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/game_frame.h"
#include "tests/support/process.h"
#include "tests/x11/testwin_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Sample {
  long rss_kb = 0;
  int threads = 0;
};

// True while a SIGUSR1 sent to the process has not been taken yet: a second
// one sent then would merge with it, and a press would be lost.
bool Usr1Pending(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == "ShdPnd:") {
      std::string hex;
      f >> hex;
      return (std::stoull(hex, nullptr, 16) >> (SIGUSR1 - 1) & 1) != 0;
    }
    f.ignore(1 << 20, '\n');
  }
  return false;
}

// VmRSS and Threads of a process, from /proc.
Sample Read(pid_t pid) {
  Sample s;
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") f >> s.rss_kb;
    if (key == "Threads:") f >> s.threads;
    f.ignore(1 << 20, '\n');
  }
  return s;
}

double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 100;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  const int after = argc > 3 ? std::atoi(argv[3]) : 30;
  constexpr int kWidth = 2560, kHeight = 1440;

  char dir_template[] = "/tmp/burst-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  framehold::bench::WriteGameFramePPM(dir + "/frame.ppm", kWidth, kHeight);
  framehold::testx11::TestWindow frame(
      {"--title", "Burst Quest", "--ppm", dir + "/frame.ppm", "--geometry", "2560x1440+0+0"});

  const std::string key = "bench-key";
  framehold::testutil::Child media({FRAMEHOLD_MEDIA_BIN, "--port", "0", "--data", dir + "/data",
                                    "--limit", std::to_string(1LL << 40)},
                                   {"FRAMEHOLD_MEDIA_API_KEY=" + key}, dir + "/media.log");
  const std::string listening = media.ReadLine();
  const std::string url = listening.substr(listening.find("http://"));

  framehold::testutil::Child run({FRAMEHOLD_CLI_BIN, "run", "--server", url, "--shortcut", "f12"},
                                 {"FRAMEHOLD_API_KEY=" + key}, dir + "/run.log");
  if (run.ReadLine().find("\"shortcut\"") == std::string::npos) {
    std::fprintf(stderr, "burst: framehold-cli run did not start\n");
    return 1;
  }
  const pid_t pid = run.Pid();
  std::this_thread::sleep_for(1s);
  const Sample idle = Read(pid);
  // One capture first: what it leaves (the code of the libraries it ran,
  // which is counted as resident) is there after any capture, burst or not.
  run.Signal(SIGUSR1);
  if (run.ReadLine(60s).find("\"uploaded\"") == std::string::npos) {
    std::fprintf(stderr, "burst: the first capture was not uploaded\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);
  const Sample warm = Read(pid);

  // Outcomes are read on their own thread so that the pipe never fills.
  std::atomic<int> uploaded{0}, failed{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const std::string line = run.ReadLine(200ms);
      if (line.empty()) continue;
      (line.find("\"uploaded\"") != std::string::npos ? uploaded : failed)++;
    }
  });

  const auto begin = Clock::now();
  const auto gap = std::chrono::duration<double>(seconds / presses);
  Sample peak;
  auto sample = [&] {
    const Sample s = Read(pid);
    peak.rss_kb = std::max(peak.rss_kb, s.rss_kb);
    peak.threads = std::max(peak.threads, s.threads);
  };
  for (int i = 0; i < presses; ++i) {
    const auto due = begin + std::chrono::duration_cast<Clock::duration>(gap * i);
    while (Clock::now() < due) {
      sample();
      std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), 10ms));
    }
    while (Usr1Pending(pid)) {
      sample();
      std::this_thread::sleep_for(1ms);
    }
    run.Signal(SIGUSR1);
  }
  const double burst_s = std::chrono::duration<double>(Clock::now() - begin).count();
  // A signal sent while an earlier one is still pending merges with it, so
  // the wait ends at the last outcome that comes.
  auto last_outcome = Clock::now();
  for (int seen = 0; uploaded + failed < presses && Clock::now() - last_outcome < 10s;) {
    sample();
    std::this_thread::sleep_for(10ms);
    if (uploaded + failed != seen) seen = uploaded + failed, last_outcome = Clock::now();
  }
  const double done_s = std::chrono::duration<double>(last_outcome - begin).count();
  done = true;
  reader.join();
  std::this_thread::sleep_until(begin + std::chrono::seconds(after));
  const Sample later = Read(pid);
  if (std::getenv("BURST_PMAP") != nullptr) {
    std::system(("pmap -x " + std::to_string(pid) + " | sort -k3 -n | tail -12").c_str());
  }
  run.Stop();

  std::printf("framehold-cli run, %d presses in %.1f s (asked: %.1f s), %dx%d game-like frame\n",
              presses, burst_s, seconds, kWidth, kHeight);
  std::printf("  uploaded %d, failed %d, all ended after %.1f s\n", uploaded.load(), failed.load(),
              done_s);
  std::printf("  RSS idle %.1f MB, after one capture %.1f MB\n", Mb(idle.rss_kb), Mb(warm.rss_kb));
  std::printf(
      "  RSS peak %.1f MB; %d s after the burst began %.1f MB (%.2f of idle, %.2f of the\n"
      "  RSS after one capture)\n",
      Mb(peak.rss_kb), after, Mb(later.rss_kb),
      static_cast<double>(later.rss_kb) / static_cast<double>(idle.rss_kb),
      static_cast<double>(later.rss_kb) / static_cast<double>(warm.rss_kb));
  std::printf("  threads idle %d, peak %d, after %d\n", idle.threads, peak.threads, later.threads);
  const std::string cleanup = "rm -rf " + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
