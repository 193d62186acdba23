// Latency of the capture path a player feels: from the key press (sent
// through XTest) to the PNG in memory, and to the upload acknowledged by the
// local media service, through the real hotkey service, engine, window
// reading, display capture and client. The peer, measured in the same run and
// interleaved, is the same work called directly (frontmost window, display
// capture, upload) without the hotkey and the engine, so the ratios show what
// the press-to-capture plumbing adds. The direct calls run on a fresh thread
// of their own, as the engine's captures do.
//
//   scripts/with-x11.sh --wm --screen 2560x1440 -- BUILD/bench/hotkey_latency [PRESSES]
//
// A full-screen window shows a synthetic game frame. Prints the medians of
// PRESSES presses (default 15) after one warm-up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/game_frame.h"
#include "bench/measure.h"
#include "internal/engine/engine.h"
#include "tests/x11/testwin_client.h"

extern char** environ;

namespace {

using namespace framehold;
using Clock = std::chrono::steady_clock;
using framehold::bench::Median;
using framehold::bench::Ms;

constexpr const char* kKey = "bench-key";
constexpr int kWidth = 2560, kHeight = 1440;

[[noreturn]] void Die(const std::string& msg) {
  std::fprintf(stderr, "hotkey_latency: %s\n", msg.c_str());
  std::exit(1);
}

// framehold-media on a free port; its first line names the URL.
class Media {
 public:
  explicit Media(const std::string& dataDir) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) Die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {FRAMEHOLD_MEDIA_BIN, "--port", "0", "--data", dataDir,
                                     "--api-key",         kKey};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) Die("media");
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (!line.starts_with("listening on ")) Die("framehold-media said: " + line);
    url_ = line.substr(13);
  }
  ~Media() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& URL() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

// Presses and releases one key through XTest on a connection of its own.
class Keyboard {
 public:
  explicit Keyboard(xcb_keysym_t keysym) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) Die("no X display");
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, keysym);
    if (codes == nullptr || codes[0] == XCB_NO_SYMBOL) Die("no key code for the key");
    code_ = codes[0];
    std::free(codes);
    xcb_key_symbols_free(syms);
  }
  ~Keyboard() { xcb_disconnect(c_); }

  // Returns the moment the press left for the server.
  Clock::time_point Press() {
    const Clock::time_point t = Clock::now();
    xcb_test_fake_input(c_, XCB_KEY_PRESS, code_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, code_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
    return t;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_keycode_t code_ = 0;
};

// The engine's reports, waited on by the main thread.
class Steps {
 public:
  void Add(const engine::Progress& p) {
    std::lock_guard lock(mu_);
    if (p.step == engine::Step::Began) began_ = p.at;
    if (p.step == engine::Step::Counted) counted_ = p.at;
    if (p.step == engine::Step::Uploaded || p.step == engine::Step::Failed) {
      ended_ = p;
      done_ = true;
      cv_.notify_all();
    }
  }
  struct Times {
    Clock::time_point began, counted, uploaded;
  };
  // Waits for the capture to end.
  Times Wait() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; })) {
      Die("no capture within 60 s of the press");
    }
    done_ = false;
    if (ended_.step == engine::Step::Failed) Die(ended_.error);
    return {began_, counted_, ended_.at};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  Clock::time_point began_, counted_;
  engine::Progress ended_;
};

void WritePPM(const std::string& path) {
  const std::vector<std::uint8_t> bgrx = bench::GameFrame(kWidth, kHeight);
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
  std::vector<char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (std::size_t i = 0, j = 0; i < bgrx.size(); i += 4, j += 3) {
    rgb[j] = static_cast<char>(bgrx[i + 2]);
    rgb[j + 1] = static_cast<char>(bgrx[i + 1]);
    rgb[j + 2] = static_cast<char>(bgrx[i]);
  }
  out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 15;
  if (presses < 1) Die("PRESSES must be at least 1");

  std::string tmpl = (std::filesystem::temp_directory_path() / "fh-latency-XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  WritePPM(dir + "/frame.ppm");
  Media media(dir + "/data");
  testx11::TestWindow window({"--title", "Bench Quest", "--geometry",
                              std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+0+0",
                              "--ppm", dir + "/frame.ppm"});

  auto steps = std::make_shared<Steps>();
  engine::Services services = engine::System();
  services.observer = [steps](const engine::Progress& p) { steps->Add(p); };
  auto started = engine::Start(media.URL(), kKey, "f12", std::move(services));
  if (!started) Die(started.error().Text());
  std::shared_ptr<engine::Engine> eng = *started;
  if (!eng->ShortcutError().empty()) Die(eng->ShortcutError());
  Keyboard keyboard(XK_F12);

  std::vector<double> toEvent, toPNG, toAck, directPNG, directAck;
  std::size_t pngBytes = 0;
  std::int64_t shotW = 0, shotH = 0;
  // The direct calls run on a fresh thread, as each capture of the engine
  // does: a thread's first use of its stack and of a new malloc arena
  // costs page faults that a long-lived thread (the main one) has paid
  // long ago, and that would otherwise count against the engine alone.
  const auto direct = [&](bool keep) {
    Clock::time_point t0, t1, t2;
    std::thread([&] {
      t0 = Clock::now();
      const window::Active active = window::Frontmost();
      auto shot = capture::Screen(active.X, active.Y);
      if (!shot) Die(shot.error().Text());
      t1 = Clock::now();
      auto up =
          eng->Client().Upload(shot->PNG, "direct.png", active.Game(), common::ZonedTime::Now());
      if (!up) Die(up.error().Text());
      t2 = Clock::now();
      pngBytes = shot->PNG.size();
      shotW = shot->Width;
      shotH = shot->Height;
    }).join();
    if (!keep) return;
    directPNG.push_back(Ms(t1 - t0));
    directAck.push_back(Ms(t2 - t0));
  };
  const auto pressed = [&](bool keep) {
    const Clock::time_point t = keyboard.Press();
    const Steps::Times s = steps->Wait();
    if (!keep) return;
    toEvent.push_back(Ms(s.began - t));
    toPNG.push_back(Ms(s.counted - t));
    toAck.push_back(Ms(s.uploaded - t));
  };
  // One warm-up each (first connection, first shared-memory segment), then
  // both in turn, alternating which goes first.
  pressed(false);
  direct(false);
  for (int i = 0; i < presses; ++i) {
    if (i % 2 == 0) {
      pressed(true);
      direct(true);
    } else {
      direct(true);
      pressed(true);
    }
  }
  eng->Stop();
  std::filesystem::remove_all(dir);

  std::printf("display %lldx%lld, PNG %.1f MB, medians of %d presses\n",
              static_cast<long long>(shotW), static_cast<long long>(shotH),
              static_cast<double>(pngBytes) / 1e6, presses);
  std::printf("press -> key event in the engine: %7.2f ms\n", Median(toEvent));
  std::printf(
      "press -> PNG in memory:       %7.1f ms   direct window+capture:        %7.1f ms   "
      "ratio %.2f\n",
      Median(toPNG), Median(directPNG), Median(toPNG) / Median(directPNG));
  std::printf(
      "press -> upload acknowledged: %7.1f ms   direct window+capture+upload: %7.1f ms   "
      "ratio %.2f\n",
      Median(toAck), Median(directAck), Median(toAck) / Median(directAck));
  return 0;
}
