// framehold-cli run: one capture engine without a tray, for window managers
// that have none and for scripts. Signals are taken synchronously by the main
// thread (blocked before any thread starts, so every thread inherits the
// mask), which keeps all the work out of signal handlers.
#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/common/log.h"
#include "internal/common/text.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/feedback/feedback.h"
#include "internal/outbox/outbox.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kRunHelp =
    "usage: framehold-cli run [--shortcut TEXT] [--server URL]\n"
    "\n"
    "Runs the capture engine without a tray: every press of the shortcut captures\n"
    "the display under the frontmost window and uploads it, retrying after 2 and\n"
    "8 seconds. The shortcut is --shortcut, else the configured one (\"f11\" when\n"
    "none is). When another program holds the shortcut the refusal is logged and\n"
    "the command keeps running.\n"
    "\n"
    "Standard output: first {\"shortcut\": TEXT, \"listening\": BOOL}, then one line\n"
    "per capture outcome:\n"
    "  {\"result\": \"uploaded\", \"game\": NAME, \"file\": FILE}\n"
    "  {\"result\": \"failed\", \"error\": TEXT}\n"
    "  {\"result\": \"stopped\", \"game\": NAME, \"file\": FILE}   (ended while waiting to retry)\n"
    "Log lines go to standard error.\n"
    "\n"
    "The configuration's capture_sound, notify, steam_names and keep_unsent\n"
    "settings apply as in the tray program (framehold-cli config shows and sets\n"
    "them); captures kept in the outbox are sent while it runs.\n"
    "\n"
    "Signals: SIGUSR1 captures as if the shortcut had been pressed. SIGINT or\n"
    "SIGTERM stop listening and exit 0 once the captures in flight have ended; a\n"
    "second one exits at once with status 1.\n"
    "\n"
    "--server overrides the build-time service URL. The API key comes from\n"
    "FRAMEHOLD_API_KEY, else the credential store.\n";

// Prints outcomes and knows when every capture has ended.
class Outcomes {
 public:
  // Turns engine progress into output lines and counts. One capture that succeeds raises began_ to
  // 1 on Began, then prints its line and raises ended_ to 1 on Uploaded, which makes the two equal
  // again. Failed and Stopped count as endings too, while Counted changes nothing. A new step that
  // ends a capture must reach the code after the switch, or Idle would never hold again.
  void Observe(const engine::Progress& p) {
    nlohmann::ordered_json line;
    switch (p.step) {
      case engine::Step::Began: {
        // The braces around this case are required, as C++ does not let a jump to a later case
        // skip the lock's initialization.
        std::lock_guard lock(mu_);
        ++began_;
        return;
      }
      case engine::Step::Counted:
        return;
      case engine::Step::Uploaded:
        line["result"] = "uploaded";
        line["game"] = p.game;
        line["file"] = p.file;
        break;
      case engine::Step::Failed:
        line["result"] = "failed";
        line["error"] = p.error;
        break;
      case engine::Step::Stopped:
        line["result"] = "stopped";
        line["game"] = p.game;
        line["file"] = p.file;
        break;
    }
    std::lock_guard lock(mu_);
    // Printing under the lock keeps lines from different captures apart. As the line is printed
    // before ended_ rises, Idle cannot report the end while the last line is still unwritten.
    PrintJson(line);
    ++ended_;
  }

  // Captures asked for by SIGUSR1 count from before their thread starts.
  void RequestStarted() {
    std::lock_guard lock(mu_);
    ++requests_;
  }
  void RequestDone() {
    std::lock_guard lock(mu_);
    --requests_;
  }

  // Once the listening thread has ended, nothing new begins except through
  // RequestStarted, so this holds when every capture is over.
  bool Idle() {
    // The three counters are read under one lock to get a consistent picture. Just after SIGUSR1,
    // began_ and ended_ may both be 0, and only requests_ at 1 shows that work is pending.
    std::lock_guard lock(mu_);
    return requests_ == 0 && began_ == ended_;
  }

 private:
  std::mutex mu_;
  long began_ = 0, ended_ = 0, requests_ = 0;
};

// The same set is blocked and waited for. A signal added here also needs its own branch in RunRun,
// where whatever is not SIGUSR1 ends the listening.
sigset_t RunSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

// Reads only the file: the key has been found already, and with it in
// FRAMEHOLD_API_KEY the command also runs where no credential store is.
class NoSecrets : public config::SecretStore {
 public:
  // An empty optional is a successful answer meaning that no key is kept, whereas the two writing
  // calls report an error.
  common::Result<std::optional<std::string>> Get() override { return std::nullopt; }
  common::Status Set(std::string_view) override { return common::Fail("read-only"); }
  common::Status Remove() override { return common::Fail("read-only"); }
};

common::Result<config::Config> LoadFile() {
  auto path = config::Path();
  if (!path) return common::Wrapped("load configuration: ", path.error());
  NoSecrets none;
  auto cfg = config::Load(*path, none);
  if (!cfg) return common::Wrapped("load configuration: ", cfg.error());
  return cfg;
}

}  // namespace

int RunRun(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--shortcut", "--server"});
  if (!args) return UsageError("run", args.error().Text(), kRunHelp);
  if (args->help) return Help(kRunHelp);
  if (!args->positional.empty()) {
    return UsageError("run", "unexpected argument " + args->positional[0], kRunHelp);
  }
  auto key = APIKey();
  if (!key) return Failed(key.error());
  // The file gives the shortcut and the feedback settings. With --shortcut
  // the file is not needed: one that cannot be read leaves the defaults.
  auto cfg = LoadFile();
  const std::optional<std::string> given = args->Get("--shortcut");
  if (!cfg && !given) return Failed(cfg.error());
  if (!cfg) common::Log(cfg.error().Text());
  const config::Config settings = cfg.value_or(config::Config{});
  // An empty --shortcut still counts as given, so the configured one does not take its place.
  const std::string combination = given ? *given : settings.ShortcutOrDefault();

  const sigset_t signals = RunSignals();
  // This has to stay above the outbox, feedback and engine setup, so that threads started there
  // inherit the mask. A SIGUSR1 that comes during startup stays pending until the loop below and
  // does not end the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto outcomes = std::make_shared<Outcomes>();
  // Stays null when no outbox folder can be found. The command then runs without one, which is why
  // each later use tests it first.
  std::shared_ptr<outbox::Outbox> box;
  if (auto dir = outbox::Folder()) {
    box = std::make_shared<outbox::Outbox>(*dir);
    box->Configure(settings.KeepUnsent, {settings.OutboxMaxBytes, settings.OutboxMaxEntries});
  } else {
    common::Log(dir.error().Text());
  }
  engine::Services services = engine::System();
  std::shared_ptr<feedback::Feedback> fb = feedback::System(settings);
  services.observer = feedback::Both(
      [outcomes, nudge = box ? box->Observer() : nullptr](const engine::Progress& p) {
        outcomes->Observe(p);
        if (nudge) nudge(p);
      },
      fb);
  if (box) services.unsent = [box](const engine::Unsent& u) { return box->Unsent(u); };
  const bool steamNames = settings.SteamNames;
  services.game = [steamNames](const window::Active& a) { return window::GameName(a, steamNames); };
  auto started = engine::Start(ServerURL(*args), *key, combination, std::move(services));
  if (!started) return Failed(started.error());
  // Shared ownership lets the detached capture threads below hold the engine for as long as they
  // use it.
  std::shared_ptr<engine::Engine> eng = std::move(*started);
  if (box) {
    // This can only follow a successful Start, because the outbox is given the engine's own
    // client.
    box->Use(eng->Client(), [fb](const std::string& summary, const std::string& body) {
      if (fb) fb->Tell(summary, body);
    });
  }

  nlohmann::ordered_json hello;
  hello["shortcut"] = shortcut::Format(combination);
  // A shortcut error only turns this to false. The command goes on, since SIGUSR1 can still ask
  // for captures.
  hello["listening"] = eng->ShortcutError().empty();
  PrintJson(hello);

  for (;;) {
    int sig = 0;
    if (sigwait(&signals, &sig) != 0) continue;
    if (sig != SIGUSR1) break;
    // Counted on this thread before the new one exists. If the new thread did it, a SIGTERM right
    // behind could find Idle true and end the program before the capture began.
    outcomes->RequestStarted();
    // Detached so that the loop can take the next signal at once. Nothing joins these threads; the
    // request count is what the shutdown waits on instead.
    std::thread([eng, outcomes] {
      eng->Capture();
      outcomes->RequestDone();
    }).detach();
  }

  // Stop must come before the first Idle check, since a shortcut press could otherwise begin a
  // capture just after the counters matched.
  eng->Stop();
  while (!outcomes->Idle()) {
    const timespec tick{0, 50'000'000};
    // Serves as both the pause between Idle checks and the wait for a second signal. The tick is
    // 50,000,000 ns, or 50 ms; on a timeout the result is -1 and the loop checks again. A SIGUSR1
    // that arrives now is taken and dropped.
    const int sig = sigtimedwait(&signals, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) {
      for (const engine::Underway& u : eng->SharedLedger()->InFlight()) {
        // Offers each unfinished capture to the outbox before leaving. Without an outbox the text
        // is empty, and nothing is logged.
        const std::string kept = box ? box->KeepUnfinished(u) : std::string();
        if (!kept.empty())
          common::Log("capture " + common::Quote(u.game) + " taken " + u.at + ": " + kept);
      }
      std::fputs("framehold-cli run: exiting with captures in flight\n", stderr);
      // _Exit does not flush stdio buffers, so outcome lines still buffered for a pipe would be
      // lost without this. It also skips destructors, so leaving does not wait for the captures
      // still running.
      std::fflush(stdout);
      std::_Exit(kFailed);
    }
  }
  return kOK;
}

}  // namespace framehold::cli
