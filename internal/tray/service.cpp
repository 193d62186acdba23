#include "internal/tray/service.h"

#include <chrono>
#include <thread>
#include <utility>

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

}  // namespace

Deps System() {
  Deps d;
  d.load = [] { return config::Load(); };
  d.save = [](const config::Config& c) { return config::Save(c); };
  d.start = [](std::string_view url, const config::Config& cfg) {
    engine::Services services = engine::System();
    const bool steamNames = cfg.SteamNames;
    services.game = [steamNames](const window::Active& a) {
      return window::GameName(a, steamNames);
    };
    services.observer = feedback::Both(nullptr, feedback::System(cfg));
    return engine::Start(url, cfg.APIKey, cfg.ShortcutOrDefault(), std::move(services));
  };
  return d;
}

Service::Service(std::string url, Deps d) : serverURL(std::move(url)), deps(std::move(d)) {}

Service::~Service() {
  if (eng) eng->Stop();
}

std::shared_ptr<Service> New(std::string_view serverURL, Deps deps) {
  while (!serverURL.empty() && serverURL.back() == '/') serverURL.remove_suffix(1);
  auto load = deps.load;
  auto s = std::make_shared<Service>(std::string(serverURL), std::move(deps));
  // A configuration that cannot be read is as good as none: the page then
  // asks for a key, and saving one writes a fresh configuration.
  common::Result<config::Config> loaded = load ? load() : common::Result<config::Config>();
  s->cfg = loaded ? std::move(*loaded) : config::Config{};
  // Nothing else can reach the service yet, so no lock.
  if (!s->cfg.APIKey.empty()) s->startEngine();
  return s;
}

void Service::startEngine() {
  if (eng) {
    eng->Stop();
    eng.reset();
  }
  engErr.clear();
  if (cfg.APIKey.empty()) return;
  auto started = deps.start(serverURL, cfg);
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
  std::lock_guard lock(mu);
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
  }
  if (eng) {
    engine::Stats stats = eng->Stats();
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
  cfg.APIKey = std::string(trimmed);
  if (auto saved = deps.save(cfg); !saved) return saved;
  startEngine();
  return {};
}

common::Status Service::SetShortcut(std::string_view combination) {
  common::Result<shortcut::Shortcut> parsed = shortcut::Parse(combination);
  if (!parsed) return common::Fail(parsed.error());
  std::lock_guard lock(mu);
  std::string previous = cfg.Shortcut;
  cfg.Shortcut = parsed->Text;
  startEngine();
  if (!engErr.empty()) {
    std::string message = Refusal(parsed->Text, eng.get(), engErr);
    cfg.Shortcut = std::move(previous);
    startEngine();
    return common::Fail(std::move(message));
  }
  return deps.save(cfg);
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

}  // namespace framehold::tray
