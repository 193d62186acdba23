/*
 * Implements the fakes behind Rig: a keyboard that grants or refuses combinations, a store for
 * configuration and key, a shell that records calls, and a loopback media service with scripted
 * replies. Rig::Make ties them into the dependencies of a tray service, and Rig::Start builds and
 * begins that service. Each fake guards its state with its own mutex, because engines, server
 * threads and the test touch it at the same time. Waiting is done on condition variables with
 * predicates, so a state reached before the wait began is not missed.
 */
#include "tests/tray/fakes.h"

#include <gtest/gtest.h>

#include "internal/hotkey/queue.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::tray::testing {
namespace {

// The X11 backend's form: the reason under a common prefix, with its code.
common::Error Refused(std::string reason, std::string_view code) {
  // The code travels with the inner error, so the service can tell a taken combination from a
  // missing key or display, while the whole text still carries the common prefix.
  return common::Error::Wrap("hotkey: failed to register, ",
                             common::Error(std::move(reason), std::string(code)));
}

// One registration attempt on the shared Keyboard. The queue only ends and never receives a key
// press here, so tests start captures with CaptureNow.
class FakeHandle : public hotkey::Handle {
 public:
  FakeHandle(std::shared_ptr<Keyboard> k, Combo c)
      : keyboard_(std::move(k)), combo_(std::move(c)) {}
  ~FakeHandle() override { (void)Unregister(); }

  common::Status Register() override {
    auto st = keyboard_->Register(combo_);
    if (st) {
      // Set only after the keyboard agreed, since a refused handle owns nothing that it could give
      // back.
      std::lock_guard lock(mu_);
      registered_ = true;
    }
    return st;
  }
  bool Wait(std::stop_token stop) override { return queue_.Wait(std::move(stop)); }
  hotkey::Report Describe() const override { return keyboard_->ReportOf(combo_); }
  common::Status Unregister() override {
    {
      std::lock_guard lock(mu_);
      // Without this check, a handle that was refused as "taken" would, when destroyed, free the
      // combination of the handle that really holds it. Clearing the flag also lets the destructor
      // run after an explicit call without releasing twice.
      if (registered_) keyboard_->Unregister(combo_);
      registered_ = false;
    }
    queue_.End();
    return {};
  }

 private:
  std::shared_ptr<Keyboard> keyboard_;
  const Combo combo_;
  std::mutex mu_;
  bool registered_ = false;
  hotkey::KeyQueue queue_;
};

}  // namespace

void Journal::Add(std::string what) {
  std::lock_guard lock(mu_);
  entries_.push_back(std::move(what));
}

std::vector<std::string> Journal::Entries() {
  std::lock_guard lock(mu_);
  return entries_;
}

Combo ComboOf(std::string_view text) {
  const shortcut::Shortcut sc = shortcut::Parse(text).value();
  // Modifiers become a set, so their order in the text does not matter: "ctrl+shift+s" and
  // "shift+ctrl+s" give the same Combo, and the same one that New builds from raw codes.
  return {{sc.Modifiers.begin(), sc.Modifiers.end()}, sc.Key};
}

std::unique_ptr<hotkey::Handle> Keyboard::New(std::span<const std::uint32_t> modifiers,
                                              std::uint32_t key) {
  // The handle shares ownership of the keyboard, which must therefore itself live in a shared_ptr.
  // Nothing is registered until the handle's Register is called.
  return std::make_unique<FakeHandle>(shared_from_this(),
                                      Combo{{modifiers.begin(), modifiers.end()}, key});
}

void Keyboard::HoldElsewhere(std::string_view text) {
  std::lock_guard lock(mu_);
  elsewhere_.insert(ComboOf(text));
}

void Keyboard::Untypable(std::string_view text) {
  std::lock_guard lock(mu_);
  untypable_.insert(ComboOf(text));
}

void Keyboard::Reports(std::string_view text, hotkey::Report report) {
  std::lock_guard lock(mu_);
  reports_[ComboOf(text)] = std::move(report);
}

hotkey::Report Keyboard::ReportOf(const Combo& c) {
  std::lock_guard lock(mu_);
  auto it = reports_.find(c);
  return it == reports_.end() ? hotkey::Report{} : it->second;
}

void Keyboard::NoDisplay() {
  std::lock_guard lock(mu_);
  noDisplay_ = true;
}

std::set<Combo> Keyboard::Registered() {
  std::lock_guard lock(mu_);
  return mine_;
}

common::Status Keyboard::Register(const Combo& c) {
  std::lock_guard lock(mu_);
  // The display is checked first, then the layout, then the holders, so with NoDisplay set every
  // combination fails for that reason, even one held elsewhere.
  if (noDisplay_) {
    return common::Fail(Refused("no X11 display (is DISPLAY set?)", hotkey::kCodeNoDisplay));
  }
  if (untypable_.contains(c)) {
    return common::Fail(
        Refused("the keyboard layout has no key for this combination", hotkey::kCodeNoKey));
  }
  // A live registration of this process counts as taken too. An engine that is replaced must let
  // go before its successor asks for the same combination.
  if (elsewhere_.contains(c) || mine_.contains(c)) {
    return common::Fail(Refused("another application holds this combination", hotkey::kCodeTaken));
  }
  mine_.insert(c);
  return {};
}

void Keyboard::Unregister(const Combo& c) {
  std::lock_guard lock(mu_);
  mine_.erase(c);
}

config::Config Disk::Stored() {
  std::lock_guard lock(mu);
  return stored;
}

int Disk::Loads() {
  std::lock_guard lock(mu);
  return loads;
}

void Disk::FailLoads(bool fail) {
  std::lock_guard lock(mu);
  loadFails = fail;
}

void Disk::LetLoad() {
  {
    // The flag changes under the lock and the notification follows after it, so a loader that is
    // just about to wait cannot miss the change.
    std::lock_guard lock(mu);
    loadHeld = false;
  }
  cv.notify_all();
}

void Disk::Elsewhere(const std::function<void(config::Config&)>& change) {
  // The callbacks are copied under the lock and called after it: a service that reloads comes back
  // through loadFile and loadKey, which lock the same non-recursive mutex.
  std::function<void()> file, key;
  {
    std::lock_guard lock(mu);
    const config::Config before = stored;
    change(stored);
    if (stored.APIKey != before.APIKey) key = keyChanged;
    config::Config a = stored, b = before;
    // With both keys blanked, only the rest of the configuration is compared. A new Shortcut alone
    // reports the file, a new APIKey alone reports the key, and a change to both reports the file
    // first.
    a.APIKey = b.APIKey = "";
    if (!(a == b)) file = fileChanged;
  }
  if (file) file();
  if (key) key();
}

bool Disk::WaitStoring() {
  std::unique_lock lock(mu);
  // The count never goes down, so this also returns true at once when an earlier store has already
  // finished.
  return cv.wait_for(lock, kPatience, [&] { return storing > 0; });
}

void Disk::HoldStore(bool hold) {
  {
    std::lock_guard lock(mu);
    storeHeld = hold;
  }
  cv.notify_all();
}

int Disk::Saves() {
  std::lock_guard lock(mu);
  return saves;
}

void FakeShell::Quit() {
  std::lock_guard lock(mu_);
  ++quits_;
}

common::Status FakeShell::OpenURL(const std::string& url) {
  std::lock_guard lock(mu_);
  // A refused URL is not recorded, so Opened() lists only those that were opened.
  if (openFails) return common::Fail(*openFails);
  opened_.push_back(url);
  return {};
}

int FakeShell::Quits() {
  std::lock_guard lock(mu_);
  return quits_;
}

std::vector<std::string> FakeShell::Opened() {
  std::lock_guard lock(mu_);
  return opened_;
}

Media::Media()
    : server_(std::make_unique<testutil::LoopbackServer>(
          [this](const std::string& request) { return Reply(request); })) {}

Media::~Media() {
  // A reply still held back would otherwise sit out kPatience before its thread ended. The server
  // goes next, while the mutex and flags its threads use still exist.
  Release();
  server_.reset();
}

void Media::FailUploads(bool fail) {
  std::lock_guard lock(mu_);
  failUploads_ = fail;
}

void Media::FailUsage(bool fail) {
  std::lock_guard lock(mu_);
  failUsage_ = fail;
}

void Media::Hold() {
  std::lock_guard lock(mu_);
  held_ = true;
}

void Media::Release() {
  {
    std::lock_guard lock(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

bool Media::WaitArrived(int n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] { return arrived_ >= n; });
}

int Media::Uploads() {
  std::lock_guard lock(mu_);
  return uploads_;
}

std::string Media::Reply(const std::string& request) {
  const std::string line = testutil::RequestLine(request);
  std::unique_lock lock(mu_);
  // Counted before the hold, so WaitArrived sees a request whose reply is still held back. With no
  // hold, the lock is kept from here to the return, so a waiting test continues only once this
  // reply is decided.
  ++arrived_;
  cv_.notify_all();
  // Waiting gives up the lock, so further requests can arrive meanwhile. The failure flags are
  // read afterwards: a test may change them while a request is held, and a forgotten Release costs
  // kPatience, not a hang.
  cv_.wait_for(lock, kPatience, [&] { return !held_; });
  const std::string json = "Content-Type: application/json\r\n";
  if (line.starts_with("GET /v1/storage/usage ")) {
    if (failUsage_) return testutil::HttpReply(503, R"({"message": "maintenance"})", json);
    return testutil::HttpReply(
        200, R"({"used": 1048576, "limit": 5368709120, "tier": "free", "allow_video": false})",
        json);
  }
  if (line.starts_with("POST /v1/media ")) {
    // Counts attempts, not successes: three attempts that all get a 500 make Uploads() return 3.
    // The number also serves as the id in a successful reply.
    ++uploads_;
    if (failUploads_) return testutil::HttpReply(500, R"({"message": "disk full"})", json);
    return testutil::HttpReply(
        201,
        R"({"id": ")" + std::to_string(uploads_) +
            R"(", "filename": "f.png", "mime_type": "image/png", "media_type": "image",)"
            R"( "size_bytes": 3, "created_at": "2025-06-01T12:03:08Z"})",
        json);
  }
  return testutil::HttpReply(404, R"({"message": "not found"})", json);
}

Deps Rig::Make() {
  Deps d;
  d.loadFile = [disk = disk]() -> common::Result<config::Config> {
    std::unique_lock lock(disk->mu);
    // This wait has no time limit, so a test that sets loadHeld has to call LetLoad.
    disk->cv.wait(lock, [&] { return !disk->loadHeld; });
    ++disk->loads;
    disk->cv.notify_all();
    if (disk->loadFails) return common::Fail("open /x/config.json: Permission denied");
    config::Config file = disk->stored;
    // The file never carries the key; the service gets it separately through loadKey, where an
    // empty stored key reads as none.
    file.APIKey.clear();
    return file;
  };
  d.loadKey = [disk = disk]() -> common::Result<std::optional<std::string>> {
    std::lock_guard lock(disk->mu);
    if (disk->stored.APIKey.empty()) return std::optional<std::string>();
    return std::optional<std::string>(disk->stored.APIKey);
  };
  d.loadRetry = 20ms;
  d.loadRetryMax = 1h;  // only a poll tries again
  d.update = [disk = disk](const config::Change& change) -> common::Result<config::Config> {
    std::lock_guard lock(disk->mu);
    if (disk->saveFails) return common::Fail(*disk->saveFails);
    config::Config file = disk->stored;
    change(file);
    // A change to the file cannot alter the key: whatever the callback left in APIKey is replaced
    // by the stored one, and the answer goes back without it.
    file.APIKey = disk->stored.APIKey;
    disk->stored = file;
    ++disk->saves;
    file.APIKey.clear();
    return file;
  };
  d.storeKey = [disk = disk](std::string_view key) -> common::Status {
    std::unique_lock lock(disk->mu);
    // Announced before the hold, so WaitStoring can return while the call is still stuck. The
    // failure is looked at only after the hold ends.
    ++disk->storing;
    disk->cv.notify_all();
    disk->cv.wait(lock, [&] { return !disk->storeHeld; });
    if (disk->saveFails) return common::Fail(*disk->saveFails);
    disk->stored.APIKey = std::string(key);
    ++disk->saves;
    return {};
  };
  d.watch = [disk = disk](std::function<void()> fileChanged,
                          std::function<void()> keyChanged) -> std::unique_ptr<config::Watch> {
    std::lock_guard lock(disk->mu);
    // The callbacks are kept for Disk::Elsewhere to call; there is no watch object to return.
    disk->fileChanged = std::move(fileChanged);
    disk->keyChanged = std::move(keyChanged);
    return nullptr;
  };
  d.start = [this](std::string_view url, const config::Config& cfg,
                   std::shared_ptr<engine::Ledger> ledger,
                   std::function<void(const engine::Progress&)> observer) {
    const std::string key = cfg.APIKey;
    const std::string combination = cfg.ShortcutOrDefault();
    {
      std::lock_guard lock(mu_);
      starts_.push_back({std::string(url), key, combination});
    }
    engine::Services s;
    s.frontmost = [j = journal] {
      j->Add("frontmost");
      return window::Active{"Chess Quest", "chess", 100, 100};
    };
    // The shared pointer is captured, not the error, so an error set after the engine started
    // still affects its next shot.
    s.screen = [err = screenError](std::int64_t, std::int64_t) -> common::Result<capture::Shot> {
      if (*err) return common::Fail(**err);
      return capture::Shot{{'p', 'n', 'g'}, 1, 1};
    };
    s.hotkeys = keyboard;
    // A fixed clock keeps timestamps exact: these seconds with an offset of 7200 read as
    // 2025-06-01T14:03:07+02:00, the text the tests expect.
    s.now = [] { return common::ZonedTime{1748779387, 7200}; };
    s.attempts = attempts;
    s.ledger = std::move(ledger);
    s.observer = std::move(observer);
    return engine::Start(url, key, combination, std::move(s));
  };
  d.shell = shell;
  return d;
}

std::shared_ptr<Service> Rig::Start(std::optional<std::string> url) {
  auto s = New(url.value_or(media.URL()), Make());
  s->SetWindow(window);
  bool wait = false;
  {
    std::lock_guard lock(disk->mu);
    // Decided before Begin, since waiting for a load that is set to fail or is held would only run
    // into kPatience.
    wait = !disk->loadFails && !disk->loadHeld;
  }
  s->Begin();
  if (wait) {
    EXPECT_TRUE(s->WaitLoaded(kPatience));
  }
  return s;
}

std::vector<StartCall> Rig::Starts() {
  std::lock_guard lock(mu_);
  return starts_;
}

}  // namespace framehold::tray::testing
