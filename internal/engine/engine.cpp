#include "internal/engine/engine.h"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <stop_token>
#include <system_error>
#include <utility>

#include "internal/common/log.h"
#include "internal/common/memory.h"
#include "internal/common/priority.h"
#include "internal/common/text.h"
#include "internal/engine/turns.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::engine {

// Shared by the engine, its listening thread and every capture thread, so
// that captures outliving Stop, or the engine itself, still have what they
// count on. Only `stats` changes after Start, and only under `mu`.
struct Core {
  Core(api::Client c, Services s)
      : client(std::move(c)),
        services(std::move(s)),
        ledger(services.ledger),
        uploads(services.uploadsAtOnce) {}

  const api::Client client;
  const Services services;
  const std::shared_ptr<Ledger> ledger;  // the counters (under its lock) and the stop signal
  std::stop_source listening;            // ends the listening task
  Turns uploads;                         // bounds the upload attempts running at once
  std::atomic<int> running{0};           // captures between Began and their end

  void Capture();                     // one capture, after Began was reported
  void runCapture(std::uint64_t id);  // the capture itself, for Capture
  void fail(const common::Error& err);
  std::string lost(const engine::Unsent& u) const;  // the owner's word on a lost capture
  template <typename Fn>
  void update(Fn fn) {  // fn(stats) under the ledger's lock
    std::lock_guard lock(ledger->mu);
    fn(ledger->stats);
  }
  template <typename Fn>
  void note(std::uint64_t id, Fn fn) {  // fn(entry) of a capture under way
    std::lock_guard lock(ledger->mu);
    fn(ledger->underway[id]);
  }
  void Report(Step step, std::string game = {}, std::string file = {}, std::string error = {},
              std::shared_ptr<const capture::Shot> shot = nullptr) const;
  bool WaitUnlessStopped(std::chrono::milliseconds wait) const;
};

namespace {

// The listening task: starts one capture thread per press and goes straight
// back to waiting. Wait lets a given stop signal win over a ready press.
void listen(const std::shared_ptr<Core>& core, const std::shared_ptr<hotkey::Handle>& hk) {
  const std::stop_token stop = core->listening.get_token();
  while (hk->Wait(stop)) {
    core->Report(Step::Began);
    try {
      std::thread([core] { core->Capture(); }).detach();
    } catch (const std::system_error& e) {
      // Out of threads: this press is lost, the listener goes on.
      const common::Error err("capture: " + std::string(e.what()));
      core->fail(err);
      core->Report(Step::Failed, {}, {}, err.Text());
    }
  }
}

// "upload: %w", once: the client's own transport errors already begin so.
common::Error UploadError(common::Error cause) {
  if (cause.Text().starts_with("upload: ")) return cause;
  return common::Error::Wrap("upload: ", std::move(cause));
}

std::string Abandoned(std::string_view game, std::string_view at, std::size_t made,
                      std::size_t attempts, const std::optional<common::Error>& last) {
  std::string line = "capture " + common::Quote(game) + " taken " + std::string(at) +
                     " abandoned, not uploaded: " + std::to_string(made) + " of " +
                     std::to_string(attempts) + " upload attempts made";
  if (last) line += " (last: " + last->Text() + ")";
  return line;
}

}  // namespace

void Core::Report(Step step, std::string game, std::string file, std::string error,
                  std::shared_ptr<const capture::Shot> shot) const {
  if (!services.observer) return;
  services.observer(Progress{step, std::chrono::steady_clock::now(), std::move(game),
                             std::move(file), std::move(error), std::move(shot)});
}

std::string Core::lost(const engine::Unsent& u) const {
  return services.unsent ? services.unsent(u) : std::string();
}

void Core::fail(const common::Error& err) {
  common::Log(err.Text());
  update([&](engine::Stats& stats) { stats.LastError = err.Text(); });
}

// True when the whole wait passed; false as soon as the stop signal is given,
// also when it was given before the wait began.
bool Core::WaitUnlessStopped(std::chrono::milliseconds wait) const {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  const std::stop_token token = ledger->stop.get_token();
  cv.wait_for(lock, token, wait, [] { return false; });
  return !token.stop_requested();
}

void Core::Capture() {
  running.fetch_add(1);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(ledger->mu);
    id = ledger->next++;
    ledger->underway[id].attempts = static_cast<int>(services.attempts.size());
  }
  runCapture(id);
  {
    std::lock_guard lock(ledger->mu);
    ledger->underway.erase(id);
  }
  ledger->idle.notify_all();
  // The last capture of a burst gives back what the allocator kept of the
  // memory that the captures and their uploads used on their threads.
  if (running.fetch_sub(1) == 1) common::ReturnFreeMemory();
}

void Core::runCapture(std::uint64_t id) {
  const window::Active active = services.frontmost();
  common::Result<capture::Shot> taken = services.screen(active.X, active.Y);
  // Named after the pixels are read: a Steam game's name comes from /proc
  // and Steam's files, which the player should not wait for.
  std::string game = services.game ? services.game(active) : active.Game();
  if (!taken) {
    const common::Error err = common::Error::Wrap("capture: ", taken.error());
    fail(err);
    Report(Step::Failed, std::move(game), {}, err.Text());
    return;
  }
  const auto shot = std::make_shared<const capture::Shot>(std::move(*taken));
  // Taken after encoding, as the moment the image became a file.
  const common::ZonedTime at = services.now();
  std::string lastAt = common::Rfc3339(at);
  std::string file = "framehold-" + common::FileStamp(at) + ".png";
  update([&](engine::Stats& stats) {
    ++stats.Captured;
    ++stats.Pending;
    stats.LastGame = game;
    stats.LastAt = lastAt;
  });
  note(id, [&](Underway& u) {
    u.game = game;
    u.at = lastAt;
    u.shot = shot;
    u.taken = at;
    u.file = file;
  });
  Report(Step::Counted, game, file, {}, shot);

  std::optional<common::Error> last;
  int made = 0;
  bool maybeStored = false;
  for (const std::chrono::milliseconds wait : services.attempts) {
    if (wait > std::chrono::milliseconds::zero() && !WaitUnlessStopped(wait)) {
      // Abandoned: stays counted as pending, and the log says so, since this
      // capture is now lost unless it is kept.
      const std::string kept =
          lost({shot, game, at, file, made, last ? last->Text() : std::string(),
                /*abandoned=*/true, maybeStored});
      common::Log(
          Abandoned(game, lastAt, static_cast<std::size_t>(made), services.attempts.size(), last) +
          (kept.empty() ? "" : "; " + kept));
      Report(Step::Stopped, game, file, {}, shot);
      return;
    }
    ++made;
    note(id, [&](Underway& u) {
      u.attemptsMade = made;
      u.uploading = true;
    });
    // A started attempt runs to its end; the stop signal only cuts waits,
    // not the wait for a turn to upload.
    auto uploaded = [&] {
      Turns::Held turn(uploads);
      return common::InBackground("fh-upload",
                                  [&] { return client.Upload(shot->PNG, file, game, at); });
    }();
    note(id, [&](Underway& u) {
      u.uploading = false;
      if (!uploaded) u.lastError = uploaded.error().Text();
    });
    if (uploaded) {
      update([](engine::Stats& stats) {
        ++stats.Uploaded;
        --stats.Pending;
        stats.LastError.clear();
      });
      Report(Step::Uploaded, game, file, {}, shot);
      return;
    }
    maybeStored = maybeStored || api::MaybeStored(uploaded.error());
    last = std::move(uploaded.error());
  }
  update([](engine::Stats& stats) { --stats.Pending; });
  common::Error err = UploadError(last.value_or(common::Error()));
  const std::string kept =
      lost({shot, game, at, file, made, err.Text(), /*abandoned=*/false, maybeStored});
  if (!kept.empty()) err = common::Error(err.Text() + "; " + kept);
  fail(err);
  Report(Step::Failed, game, file, err.Text(), shot);
}

Services System() {
  Services s;
  s.frontmost = [] { return window::Frontmost(); };
  s.game = [](const window::Active& a) { return window::GameName(a, /*steamNames=*/true); };
  // The memory of each capture's picture is kept for the next one, and made
  // ready for the first in the idle class, so that the read at the press
  // costs the game no more than the copy.
  auto pictures = capture::PictureMemory::Make();
  pictures->Prepare(capture::LargestDisplayBytes);
  s.screen = [pictures](std::int64_t x, std::int64_t y) {
    return capture::Screen(x, y, pictures.get());
  };
  s.hotkeys = hotkey::System();
  s.now = [] { return common::ZonedTime::Now(); };
  s.attempts.assign(Attempts.begin(), Attempts.end());
  return s;
}

Engine::Engine(std::shared_ptr<Core> c, std::shared_ptr<hotkey::Handle> handle,
               std::optional<common::Error> err, bool own)
    : core(std::move(c)),
      hk(std::move(handle)),
      hkFailure(std::move(err)),
      hkErr(hkFailure ? hkFailure->Text() : std::string()),
      ownLedger(own) {
  if (hk) wg = std::thread([c = core, h = hk] { listen(c, h); });
}

Engine::~Engine() {
  if (ownLedger) {
    Stop();
  } else {
    StopListening();
  }
}

void Engine::StopListening() {
  std::call_once(stopped, [this] {
    core->listening.request_stop();
    if (hk) (void)hk->Unregister();
    if (wg.joinable()) wg.join();
  });
}

void Engine::Stop() {
  StopListening();
  core->ledger->Abandon();
}

void Engine::Capture() {
  core->Report(Step::Began);
  core->Capture();
}

engine::Stats Engine::Stats() const { return core->ledger->Stats(); }

const std::shared_ptr<Ledger>& Engine::SharedLedger() const { return core->ledger; }

engine::Stats Ledger::Stats() const {
  std::lock_guard lock(mu);
  return stats;
}

std::vector<Underway> Ledger::InFlight() const {
  std::vector<Underway> out;
  std::lock_guard lock(mu);
  for (const auto& [id, u] : underway) out.push_back(u);
  return out;
}

void Ledger::Abandon() { stop.request_stop(); }

bool Ledger::WaitIdle(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu);
  return idle.wait_until(lock, deadline, [&] { return underway.empty(); });
}

const api::Client& Engine::Client() const { return core->client; }

common::Result<std::shared_ptr<Engine>> Start(std::string_view serverURL, std::string_view apiKey,
                                              std::string_view combination) {
  return Start(serverURL, apiKey, combination, System());
}

common::Result<std::shared_ptr<Engine>> Start(std::string_view serverURL, std::string_view apiKey,
                                              std::string_view combination, Services services) {
  common::Result<shortcut::Shortcut> sc = shortcut::Parse(combination);
  if (!sc) return common::Fail(sc.error());
  if (services.attempts.empty()) services.attempts.assign(Attempts.begin(), Attempts.end());
  const bool ownLedger = services.ledger == nullptr;
  if (ownLedger) services.ledger = std::make_shared<Ledger>();
  // Uploads hold their image twice (the PNG and the request body) on
  // threads of their own: what they free must go back to the system.
  common::MapLargeBlocks();
  std::shared_ptr<hotkey::Service> hotkeys = services.hotkeys;
  auto core = std::make_shared<Core>(api::New(std::string(serverURL), std::string(apiKey)),
                                     std::move(services));

  std::shared_ptr<hotkey::Handle> handle = hotkeys->New(sc->Modifiers, sc->Key);
  if (auto registered = handle->Register(); !registered) {
    common::Error hkErr = common::Error::Wrap(sc->Text + " is not listening: ", registered.error());
    common::Log(hkErr.Text());
    return std::make_shared<Engine>(std::move(core), nullptr, std::move(hkErr), ownLedger);
  }
  return std::make_shared<Engine>(std::move(core), std::move(handle), std::nullopt, ownLedger);
}

}  // namespace framehold::engine
