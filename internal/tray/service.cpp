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
  if (auto dir = outbox::Folder()) {
    d.outbox = std::make_shared<outbox::Outbox>(*dir);
  } else {
    common::Log(dir.error().Text());
  }
  d.loadFile = [] { return config::LoadFile(); };
  d.loadKey = []() -> common::Result<std::optional<std::string>> {
    return config::SystemSecretStore()->Get();
  };
  d.update = [](const config::Change& change) { return config::Update(change); };
  d.storeKey = [](std::string_view key) { return config::SystemSecretStore()->Set(key); };
  d.watch = [](std::function<void()> fileChanged,
               std::function<void()> keyChanged) -> std::unique_ptr<config::Watch> {
    auto path = config::Path();
    if (!path) return nullptr;
    return config::WatchSettings(*path, std::move(fileChanged), std::move(keyChanged));
  };
  d.start = [box = d.outbox](std::string_view url, const config::Config& cfg,
                             std::shared_ptr<engine::Ledger> ledger,
                             std::function<void(const engine::Progress&)> observer)
      -> common::Result<std::shared_ptr<engine::Engine>> {
    engine::Services services = engine::System();
    services.ledger = std::move(ledger);
    const bool steamNames = cfg.SteamNames;
    services.game = [steamNames](const window::Active& a) {
      return window::GameName(a, steamNames);
    };
    std::shared_ptr<feedback::Feedback> fb = feedback::System(cfg);
    // The outbox's and the service's own observers, then the feedback's.
    auto keep = box ? box->Observer() : nullptr;
    services.observer = feedback::Both(
        [keep, own = std::move(observer)](const engine::Progress& p) {
          if (keep) keep(p);
          if (own) own(p);
        },
        fb);
    if (box) services.unsent = [box](const engine::Unsent& u) { return box->Unsent(u); };
    auto started = engine::Start(url, cfg.APIKey, cfg.ShortcutOrDefault(), std::move(services));
    if (started && box) {
      box->Use((*started)->Client(), [fb](const std::string& summary, const std::string& body) {
        if (fb) fb->Tell(summary, body);
      });
    }
    return started;
  };
  d.desktopShortcut = hotkey::DesktopShortcutHere();
  return d;
}

Service::Service(std::string url, Deps d) : serverURL(std::move(url)), deps(std::move(d)) {}

Service::~Service() {
  std::unique_ptr<config::Watch> w;
  {
    std::lock_guard lock(mu);
    stopping = true;
    w = std::move(watch);
  }
  changed.notify_all();
  w.reset();
  if (settings.joinable()) settings.join();
  std::shared_ptr<engine::Engine> last;
  {
    std::lock_guard lock(mu);
    last = std::move(eng);
  }
  if (last) last->StopListening();
  ledger->Abandon();
}

std::shared_ptr<Service> New(std::string_view serverURL, Deps deps) {
  while (!serverURL.empty() && serverURL.back() == '/') serverURL.remove_suffix(1);
  return std::make_shared<Service>(std::string(serverURL), std::move(deps));
}

void Service::Begin() {
  {
    std::lock_guard lock(mu);
    if (settings.joinable() || loaded || stopping) return;
    if (!deps.loadFile) {
      loaded = true;
    } else {
      engErr = "reading the settings";
    }
    settings = std::thread([this] { settingsLoop(); });
  }
  if (deps.watch) {
    // The callbacks only mark what to read again; the settings thread reads.
    auto mark = [weak = weak_from_this()](bool Service::*what) {
      return [weak, what] {
        if (auto self = weak.lock()) {
          {
            std::lock_guard lock(self->mu);
            self.get()->*what = true;
          }
          self->changed.notify_all();
        }
      };
    };
    auto w = deps.watch(mark(&Service::fileChanged), mark(&Service::keyChanged));
    std::lock_guard lock(mu);
    if (!stopping) watch = std::move(w);
  }
}

// Reads the file and the key once; true when both were read. Loading can
// take long (a Secret Service that answers late) and can fail for a while (a
// keyring not yet unlocked), so it runs here, never on the main thread.
bool Service::loadOnce(std::string& logged) {
  common::Result<config::Config> got = deps.loadFile();
  if (got && deps.loadKey) {
    // The store's item wins over an "api_key" member of an old file.
    auto key = deps.loadKey();
    if (!key) {
      got = std::unexpected(key.error());
    } else if (*key) {
      got->APIKey = std::move(**key);
    }
  }
  config::Config now;
  {
    std::lock_guard lock(mu);
    if (stopping) return false;
    if (!got) {
      // The loader's error names the file or the credential store, never
      // the key.
      loadErr = got.error().Text();
      engErr = "settings cannot be read, will try again: " + loadErr;
      if (loadErr != logged) {
        logged = loadErr;
        common::Log(engErr);
      }
      return false;
    }
    cfg = std::move(*got);
    loadErr.clear();
    engErr.clear();
    now = cfg;
  }
  if (!logged.empty()) common::Log("settings: loaded");
  if (!now.APIKey.empty()) replaceEngine(now);
  {
    std::lock_guard lock(mu);
    loaded = true;
  }
  changed.notify_all();
  return true;
}

void Service::settingsLoop() {
  struct Done {
    Service* s;
    ~Done() {
      std::deque<std::shared_ptr<Request>> left;
      {
        std::lock_guard lock(s->mu);
        s->threadDone = true;
        left.swap(s->requests);
      }
      for (auto& r : left) {
        r->done.set_value(common::Fail("quitting: the settings were not changed"));
      }
      s->changed.notify_all();
    }
  } done{this};

  if (deps.loadFile) {
    std::chrono::milliseconds wait = deps.loadRetry;
    std::string logged;
    while (!loadOnce(logged)) {
      const auto tried = std::chrono::steady_clock::now();
      std::unique_lock lock(mu);
      if (stopping) return;
      nudged = false;
      changed.wait_until(lock, tried + wait, [&] {
        return stopping || (nudged && std::chrono::steady_clock::now() >= tried + deps.loadRetry);
      });
      if (stopping) return;
      wait = std::min(wait * 2, deps.loadRetryMax);
    }
  }
  while (true) {
    std::shared_ptr<Request> request;
    bool file = false;
    bool key = false;
    {
      std::unique_lock lock(mu);
      changed.wait(lock,
                   [&] { return stopping || !requests.empty() || fileChanged || keyChanged; });
      if (stopping) return;
      if (!requests.empty()) {
        request = std::move(requests.front());
        requests.pop_front();
      } else {
        file = std::exchange(fileChanged, false);
        key = std::exchange(keyChanged, false);
      }
    }
    if (request) {
      request->done.set_value(request->job());
      continue;
    }
    if (file) reloadFile();
    if (key) reloadKey();
  }
}

common::Status Service::onSettingsThread(Job job) {
  auto request = std::make_shared<Request>();
  request->job = std::move(job);
  std::future<common::Status> outcome = request->done.get_future();
  {
    std::lock_guard lock(mu);
    if (!loaded) return NotLoaded(loadErr);
    if (stopping || threadDone) return common::Fail("quitting: the settings were not changed");
    requests.push_back(request);
  }
  changed.notify_all();
  return outcome.get();
}

// A capture that failed (an upload refused with 401 among them) may have used
// a key that was replaced elsewhere without word reaching us: read it again.
std::function<void(const engine::Progress&)> Service::observer() {
  return [weak = weak_from_this()](const engine::Progress& p) {
    if (p.step != engine::Step::Failed) return;
    if (auto self = weak.lock()) {
      {
        std::lock_guard lock(self->mu);
        self->keyChanged = true;
      }
      self->changed.notify_all();
    }
  };
}

void Service::replaceEngine(const config::Config& c) {
  std::shared_ptr<engine::Engine> old;
  {
    std::lock_guard lock(mu);
    if (stopping) return;
    old = eng;
  }
  if (deps.outbox) deps.outbox->Configure(c.KeepUnsent, {c.OutboxMaxBytes, c.OutboxMaxEntries});
  // Replaced, not stopped: captures of the old engine keep their key and
  // make all their attempts, counting in the shared ledger.
  if (old) old->StopListening();
  std::shared_ptr<engine::Engine> next;
  std::string err;
  if (!c.APIKey.empty()) {
    auto started = deps.start(serverURL, c, ledger, observer());
    if (!started) {
      err = started.error().Text();
    } else {
      next = std::move(*started);
      err = next->ShortcutError();
    }
  }
  bool late = false;
  {
    std::lock_guard lock(mu);
    late = stopping;
    if (!late) {
      eng = next;
      engErr = err;
    }
  }
  if (late && next) next->StopListening();
}

// Another program changed the file: take up every setting in it (the key
// lives in the credential store and stays).
void Service::reloadFile() {
  auto file = deps.loadFile();
  config::Config next;
  {
    std::lock_guard lock(mu);
    if (!file) {
      if (file.error().Text() != reloadErr) {
        reloadErr = file.error().Text();
        common::Log("settings: a change of the configuration file cannot be read: " + reloadErr);
      }
      return;
    }
    reloadErr.clear();
    next = std::move(*file);
    next.APIKey = cfg.APIKey;
    if (next == cfg) return;
    cfg = next;
  }
  replaceEngine(next);
}

// The credential store changed (or restarted, or a capture failed): take up
// its key, or an old file's "api_key" member when it holds none.
void Service::reloadKey() {
  auto item = deps.loadKey();
  std::string key;
  if (item && *item) {
    key = std::move(**item);
  } else if (item) {
    auto file = deps.loadFile();
    if (file) key = file->APIKey;
  }
  config::Config next;
  {
    std::lock_guard lock(mu);
    if (!item) {
      if (item.error().Text() != reloadErr) {
        reloadErr = item.error().Text();
        common::Log("settings: the API key cannot be read again: " + reloadErr);
      }
      return;
    }
    reloadErr.clear();
    if (key == cfg.APIKey) return;
    cfg.APIKey = std::move(key);
    next = cfg;
  }
  replaceEngine(next);
}

common::Status Service::saveKey(const std::string& key) {
  if (auto stored = deps.storeKey(key); !stored) {
    common::Log("settings: the API key was not saved: " + stored.error().Text());
    return stored;
  }
  config::Config next;
  {
    std::lock_guard lock(mu);
    cfg.APIKey = key;
    next = cfg;
  }
  replaceEngine(next);
  return {};
}

common::Status Service::applyShortcut(const std::string& text) {
  config::Config previous;
  {
    std::lock_guard lock(mu);
    previous = cfg;
  }
  config::Config want = previous;
  want.Shortcut = text;
  replaceEngine(want);
  std::string message;
  {
    std::lock_guard lock(mu);
    if (!engErr.empty()) message = Refusal(text, eng.get(), engErr);
  }
  if (!message.empty()) {
    replaceEngine(previous);
    return common::Fail(std::move(message));
  }
  // What runs must be what the next start reads: a combination that cannot
  // be stored is given back like a refused one. Only the shortcut is
  // written; what another program stored meanwhile stays.
  auto saved = deps.update([&text](config::Config& c) { c.Shortcut = text; });
  if (!saved) {
    replaceEngine(previous);
    return std::unexpected(saved.error());
  }
  std::lock_guard lock(mu);
  cfg.Shortcut = text;
  return {};
}

bool Service::WaitLoaded(std::chrono::milliseconds patience) {
  std::unique_lock lock(mu);
  return changed.wait_for(lock, patience, [&] { return loaded; });
}

bool Service::Shutdown(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::shared_ptr<engine::Engine> last;
  std::unique_ptr<config::Watch> w;
  {
    std::lock_guard lock(mu);
    stopping = true;
    last = std::move(eng);
    w = std::move(watch);
  }
  changed.notify_all();
  w.reset();
  // A settings thread inside a slow call (a credential store that hangs)
  // sees `stopping` when that returns and drops the result; it is not
  // waited for here (the destructor does), and the service is then not done.
  bool busy = false;
  if (settings.joinable()) {
    std::unique_lock lock(mu);
    busy = !changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return threadDone; });
  }
  if (settings.joinable() && !busy) settings.join();
  if (last) last->StopListening();
  ledger->Abandon();
  if (ledger->WaitIdle(deadline)) return !busy;
  for (const engine::Underway& u : ledger->InFlight()) {
    if (u.at.empty()) {
      common::Log("a capture abandoned at exit before its image was taken");
      continue;
    }
    const std::string kept = deps.outbox ? deps.outbox->KeepUnfinished(u) : std::string();
    common::Log("capture " + common::Quote(u.game) + " taken " + u.at +
                " abandoned at exit, not uploaded: upload attempt " +
                std::to_string(u.attemptsMade) + " of " + std::to_string(u.attempts) +
                " still under way" + (kept.empty() ? "" : "; " + kept));
  }
  return false;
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
  // Counted from the folder, outside the lock: no I/O under it.
  if (deps.outbox) {
    const outbox::Status waiting = deps.outbox->Look();
    st.Unsent = waiting.waiting;
    if (waiting.oldest) st.UnsentOldest = common::Rfc3339(*waiting.oldest);
    st.UnsentProblem = waiting.problem;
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
  st.KeepUnsent = cfg.KeepUnsent;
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
  return onSettingsThread([this, k = std::string(trimmed)] { return saveKey(k); });
}

common::Status Service::SetShortcut(std::string_view combination) {
  common::Result<shortcut::Shortcut> parsed = shortcut::Parse(combination);
  if (!parsed) return common::Fail(parsed.error());
  if (auto set = onSettingsThread([this, text = parsed->Text] { return applyShortcut(text); });
      !set) {
    return set;
  }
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

common::Status Service::SetKeepUnsent(bool on) {
  return onSettingsThread([this, on]() -> common::Status {
    // Only this setting is written; what another program stored meanwhile
    // stays.
    if (auto saved = deps.update([on](config::Config& c) { c.KeepUnsent = on; }); !saved) {
      return std::unexpected(saved.error());
    }
    config::Config now;
    {
      std::lock_guard lock(mu);
      cfg.KeepUnsent = on;
      now = cfg;
    }
    if (deps.outbox) {
      deps.outbox->Configure(now.KeepUnsent, {now.OutboxMaxBytes, now.OutboxMaxEntries});
    }
    return {};
  });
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
