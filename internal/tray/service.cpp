#include "internal/tray/service.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "internal/common/log.h"
#include "internal/common/text.h"
#include "internal/feedback/feedback.h"
#include "internal/hotkey/hotkey.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::tray {
namespace {

// Between hiding the window and capturing, so that the window is gone from
// the screen (the compositor's fade included) before the pixels are read.
constexpr auto kHidePause = std::chrono::milliseconds(350);

const common::Error& Innermost(const common::Error& err) {
  const common::Error* e = &err;
  while (e->Cause() != nullptr) e = e->Cause();
  return *e;
}

// Why a new combination was given back. Another program holding it is the
// usual case; other refusals (no X display, a key that this keyboard layout
// cannot type) are named, since "taken" would send the user looking for a
// program that does not exist.
std::string Refusal(const std::string& text, const engine::Engine* e, const std::string& engErr) {
  if (e != nullptr && e->ShortcutFailure()) {
    const common::Error& failure = *e->ShortcutFailure();
    if (failure.Has(hotkey::kCodeTaken)) return text + " is already taken by another application";
    return text + " cannot be used: " + Innermost(failure).Text();
  }
  return text + " cannot be used: " + engErr;
}

common::Status NotLoaded(const std::string& why) {
  if (why.empty()) return common::Fail("the settings are still being read; try again in a moment");
  return common::Fail("the settings are not changed until they can be read: " + why);
}

}  // namespace

Deps System() {
  Deps d;
  d.load = [] { return config::Load(); };
  // Without a key of its own (none was ever loaded or given), the service
  // leaves the credential store alone: removing the key is the user's act.
  d.save = [](const config::Config& c) { return config::Save(c, config::EmptyKey::Keep); };
  d.start = [](std::string_view url, const config::Config& cfg,
               std::shared_ptr<engine::Ledger> ledger) {
    engine::Services services = engine::System();
    services.ledger = std::move(ledger);
    const bool steamNames = cfg.SteamNames;
    services.game = [steamNames](const window::Active& a) {
      return window::GameName(a, steamNames);
    };
    services.observer = feedback::Both(nullptr, feedback::System(cfg));
    return engine::Start(url, cfg.APIKey, cfg.ShortcutOrDefault(), std::move(services));
  };
  d.desktopShortcut = hotkey::DesktopShortcutHere();
  return d;
}

Service::Service(std::string url, Deps d) : serverURL(std::move(url)), deps(std::move(d)) {}

Service::~Service() {
  {
    std::lock_guard lock(mu);
    stopping = true;
  }
  changed.notify_all();
  if (loader.joinable()) loader.join();
  if (eng) eng->StopListening();
  ledger->Abandon();
}

std::shared_ptr<Service> New(std::string_view serverURL, Deps deps) {
  while (!serverURL.empty() && serverURL.back() == '/') serverURL.remove_suffix(1);
  return std::make_shared<Service>(std::string(serverURL), std::move(deps));
}

void Service::Begin() {
  std::lock_guard lock(mu);
  if (loader.joinable() || loaded || stopping) return;
  if (!deps.load) {
    loaded = true;
    return;
  }
  engErr = "reading the settings";
  loader = std::thread([this] { loadLoop(); });
}

// Loading can take long (a Secret Service that answers late costs a D-Bus
// time-out per call) and can fail for a while (a keyring not yet unlocked),
// so it runs here, never on the main thread, until it succeeds.
void Service::loadLoop() {
  struct Done {
    Service* s;
    ~Done() {
      {
        std::lock_guard lock(s->mu);
        s->loaderDone = true;
      }
      s->changed.notify_all();
    }
  } done{this};
  std::chrono::milliseconds wait = deps.loadRetry;
  std::string logged;
  while (true) {
    common::Result<config::Config> got = deps.load();
    const auto tried = std::chrono::steady_clock::now();
    std::unique_lock lock(mu);
    if (stopping) return;
    if (got) {
      cfg = std::move(*got);
      loaded = true;
      loadErr.clear();
      engErr.clear();
      if (!logged.empty()) common::Log("settings: loaded");
      if (!cfg.APIKey.empty()) startEngine();
      changed.notify_all();
      return;
    }
    // The loader's error names the file or the credential store, never the
    // key.
    loadErr = got.error().Text();
    engErr = "settings cannot be read, will try again: " + loadErr;
    if (loadErr != logged) {
      logged = loadErr;
      common::Log(engErr);
    }
    nudged = false;
    const auto next = tried + wait;
    changed.wait_until(lock, next, [&] {
      return stopping || (nudged && std::chrono::steady_clock::now() >= tried + deps.loadRetry);
    });
    if (stopping) return;
    wait = std::min(wait * 2, deps.loadRetryMax);
  }
}

bool Service::WaitLoaded(std::chrono::milliseconds patience) {
  std::unique_lock lock(mu);
  return changed.wait_for(lock, patience, [&] { return loaded; });
}

bool Service::Shutdown(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::shared_ptr<engine::Engine> last;
  {
    std::lock_guard lock(mu);
    stopping = true;
    last = std::move(eng);
  }
  changed.notify_all();
  // A loader inside a slow load sees `stopping` when that returns and drops
  // the result; it is not waited for, and the service is then not done.
  bool loading = false;
  if (loader.joinable()) {
    std::unique_lock lock(mu);
    loading = !changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return loaderDone; });
  }
  if (loader.joinable()) {
    if (loading) {
      loader.detach();
    } else {
      loader.join();
    }
  }
  if (last) last->StopListening();
  ledger->Abandon();
  if (ledger->WaitIdle(deadline)) return !loading;
  for (const engine::Underway& u : ledger->InFlight()) {
    if (u.at.empty()) {
      common::Log("a capture abandoned at exit before its image was taken");
      continue;
    }
    common::Log("capture " + common::Quote(u.game) + " taken " + u.at +
                " abandoned at exit, not uploaded: upload attempt " +
                std::to_string(u.attemptsMade) + " of " + std::to_string(u.attempts) +
                " still under way");
  }
  return false;
}

void Service::startEngine() {
  if (eng) {
    // Replaced, not stopped: captures of the old engine keep their key and
    // make all their attempts, counting in the shared ledger.
    eng->StopListening();
    eng.reset();
  }
  engErr.clear();
  if (cfg.APIKey.empty()) return;
  auto started = deps.start(serverURL, cfg, ledger);
  if (!started) {
    engErr = started.error().Text();
    return;
  }
  eng = std::move(*started);
  engErr = eng->ShortcutError();
}

void Service::SetWindow(std::shared_ptr<Window> w) { window = std::move(w); }

bool Service::DialogOpen() const { return dialogOpen.load(); }

State Service::GetState() {
  State st;
  bool needsCommand = false;
  {
    std::lock_guard lock(mu);
    st = stateLocked(needsCommand);
  }
  // Read outside the lock: the desktop's settings are another program's.
  if (deps.desktopShortcut && st.Configured) {
    auto entry = deps.desktopShortcut->Show();
    if (entry && entry->added) {
      st.DesktopShortcut = "added";
      if (needsCommand) {
        // What the desktop's own shortcut solves is no problem any more; a
        // refused X11 grab still is.
        if (!st.ShortcutError.starts_with("in X11 windows: ")) st.ShortcutError.clear();
        st.ShortcutHint = st.Shortcut + " captures in X11 windows (most games), and " +
                          deps.desktopShortcut->Desktop() + "'s keyboard shortcut " +
                          entry->binding + " (Framehold) in Wayland windows";
      }
    } else if (entry && needsCommand) {
      st.DesktopShortcut = "offered";
    }
  }
  return st;
}

State Service::stateLocked(bool& needsCommand) {
  if (!loaded) {
    nudged = true;  // a poll is a good moment to try loading again
    changed.notify_all();
  }
  State st;
  st.Configured = !cfg.APIKey.empty();
  st.ServerURL = serverURL;
  st.Shortcut = cfg.ShortcutOrDefault();
  st.ShortcutError = engErr;
  if (eng && engErr.empty()) {
    // What a desktop did with a registered combination (Wayland), which
    // SetShortcut does not count as a refusal: the key works somewhere.
    hotkey::Report report = eng->ShortcutReport();
    st.ShortcutError = std::move(report.problem);
    st.ShortcutHint = std::move(report.hint);
    needsCommand = report.needsCommand;
  }
  // The ledger holds the counts of replaced engines' captures as well.
  {
    engine::Stats stats = ledger->Stats();
    st.Captured = stats.Captured;
    st.Uploaded = stats.Uploaded;
    st.Pending = stats.Pending;
    st.LastGame = std::move(stats.LastGame);
    st.LastAt = std::move(stats.LastAt);
    st.LastError = std::move(stats.LastError);
  }
  return st;
}

common::Status Service::PressShortcut() {
  std::shared_ptr<engine::Engine> e;
  {
    std::lock_guard lock(mu);
    e = eng;
  }
  if (!e) return common::Fail("not configured");
  e->Capture();
  return {};
}

common::Result<api::UsageInfo> Service::GetUsage() {
  std::shared_ptr<engine::Engine> e;
  {
    std::lock_guard lock(mu);
    e = eng;
  }
  if (!e) return common::Fail("not configured");
  return e->Client().GetUsage();
}

common::Status Service::SaveAPIKey(std::string_view key) {
  const std::string_view trimmed = common::TrimSpace(key);
  if (trimmed.empty()) return common::Fail("API key is required");
  std::lock_guard lock(mu);
  if (!loaded) return NotLoaded(loadErr);
  cfg.APIKey = std::string(trimmed);
  if (auto saved = deps.save(cfg); !saved) return saved;
  startEngine();
  return {};
}

common::Status Service::SetShortcut(std::string_view combination) {
  if (auto set = setShortcut(combination); !set) return set;
  // The desktop's entry follows, outside the lock: its settings are another
  // program's. The new combination works in Framehold whatever it says.
  if (deps.desktopShortcut) {
    auto entry = deps.desktopShortcut->Show();
    if (entry && entry->added) {
      std::string text;
      {
        std::lock_guard lock(mu);
        text = cfg.ShortcutOrDefault();
      }
      if (auto added = deps.desktopShortcut->Add(text); !added) common::Log(added.error().Text());
    }
  }
  return {};
}

common::Status Service::setShortcut(std::string_view combination) {
  common::Result<shortcut::Shortcut> parsed = shortcut::Parse(combination);
  if (!parsed) return common::Fail(parsed.error());
  std::lock_guard lock(mu);
  if (!loaded) return NotLoaded(loadErr);
  std::string previous = cfg.Shortcut;
  cfg.Shortcut = parsed->Text;
  startEngine();
  if (!engErr.empty()) {
    std::string message = Refusal(parsed->Text, eng.get(), engErr);
    cfg.Shortcut = std::move(previous);
    startEngine();
    return common::Fail(std::move(message));
  }
  // What runs must be what the next start reads: a combination that cannot
  // be stored is given back like a refused one.
  if (auto saved = deps.save(cfg); !saved) {
    cfg.Shortcut = std::move(previous);
    startEngine();
    return saved;
  }
  return {};
}

common::Status Service::CaptureNow() {
  std::shared_ptr<engine::Engine> e;
  {
    std::lock_guard lock(mu);
    e = eng;
  }
  if (!e) return common::Fail("not configured");
  if (window) {
    window->Hide();
    std::this_thread::sleep_for(kHidePause);
  }
  // The outcome shows in the counters and "last_error" of the next poll.
  e->Capture();
  return {};
}

common::Status Service::OpenPage(std::string_view path) {
  std::string url = serverURL;
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  if (!deps.shell) return common::Fail("open " + url + ": no desktop shell");
  return deps.shell->OpenURL(url);
}

void Service::Quit() {
  if (deps.shell) deps.shell->Quit();
}

common::Status Service::AddDesktopShortcut() {
  if (!deps.desktopShortcut) {
    return common::Fail("this desktop's keyboard settings cannot hold Framehold's shortcut");
  }
  std::string text;
  {
    std::lock_guard lock(mu);
    if (!loaded) return NotLoaded(loadErr);
    text = cfg.ShortcutOrDefault();
  }
  return deps.desktopShortcut->Add(text);
}

common::Status Service::RemoveDesktopShortcut() {
  if (!deps.desktopShortcut) {
    return common::Fail("this desktop's keyboard settings cannot hold Framehold's shortcut");
  }
  return deps.desktopShortcut->Remove();
}

}  // namespace framehold::tray
