// Stand-ins around a real tray service and real engines: the desktop's
// hotkeys, the configuration store, the shell and its window, a screen, and
// the media service on loopback. Everything a capture may touch is held
// through shared pointers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/hotkey/hotkey.h"
#include "internal/tray/service.h"
#include "tests/support/loopback_server.h"

namespace framehold::tray::testing {

using namespace std::chrono_literals;

// How long a test waits for something that must happen; never reached when
// the code works.
inline constexpr auto kPatience = 30s;

// What happened, in order, across threads: "hide", "frontmost", "upload".
class Journal {
 public:
  void Add(std::string what);
  std::vector<std::string> Entries();

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

// A combination as the hotkey service sees it.
using Combo = std::pair<std::set<std::uint32_t>, std::uint32_t>;
Combo ComboOf(std::string_view text);  // text must parse

// The desktop's global hotkeys, refusing like the X11 backend: a combination
// that another client holds (another program, or a live registration of
// this process) is "taken"; keys can be made untypable, the display absent.
class Keyboard : public hotkey::Service, public std::enable_shared_from_this<Keyboard> {
 public:
  std::unique_ptr<hotkey::Handle> New(std::span<const std::uint32_t> modifiers,
                                      std::uint32_t key) override;

  void HoldElsewhere(std::string_view text);  // another program grabs it
  void Untypable(std::string_view text);      // this layout has no key for it
  void NoDisplay();
  // What a Wayland desktop says about a combination once registered.
  void Reports(std::string_view text, hotkey::Report report);
  hotkey::Report ReportOf(const Combo& c);

  // The combinations registered by this process now.
  std::set<Combo> Registered();

  // Called by handles.
  common::Status Register(const Combo& c);
  void Unregister(const Combo& c);

 private:
  std::mutex mu_;
  std::set<Combo> mine_, elsewhere_, untypable_;
  std::map<Combo, hotkey::Report> reports_;
  bool noDisplay_ = false;
};

// The configuration file and credential store in one.
struct Disk {
  std::mutex mu;
  std::condition_variable cv;
  config::Config stored;
  bool loadFails = false;
  bool loadHeld = false;   // loading waits until LetLoad, as a late Secret Service answers
  bool storeHeld = false;  // storing the key waits, as a Secret Service that hangs
  int storing = 0;         // calls to store a key begun
  std::optional<std::string> saveFails;  // saving the file or the key fails with this text
  int saves = 0;
  int loads = 0;
  // The service's watch: what it is told when the file or the key changed.
  std::function<void()> fileChanged, keyChanged;

  config::Config Stored();
  int Saves();
  int Loads();
  void FailLoads(bool fail);
  void LetLoad();
  void HoldStore(bool hold);
  bool WaitStoring();  // until a call to store a key has begun
  // Another program changes what is stored; the watch tells the service.
  void Elsewhere(const std::function<void(config::Config&)>& change);
};

class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::shared_ptr<Journal> j) : journal_(std::move(j)) {}
  void Hide() override { journal_->Add("hide"); }

 private:
  std::shared_ptr<Journal> journal_;
};

class FakeShell : public Shell {
 public:
  void Quit() override;
  common::Status OpenURL(const std::string& url) override;

  std::optional<std::string> openFails;
  int Quits();
  std::vector<std::string> Opened();

 private:
  std::mutex mu_;
  int quits_ = 0;
  std::vector<std::string> opened_;
};

// The media service: uploads and usage on a raw-socket loopback server.
// Replies can be held back (Hold/Release) to make a request slow.
class Media {
 public:
  Media();
  ~Media();

  std::string URL() const { return server_->URL(); }
  void FailUploads(bool fail);  // 500 with {"message": "disk full"}
  void FailUsage(bool fail);    // 503 with {"message": "maintenance"}
  void Hold();
  void Release();
  // Waits until `n` requests have arrived (answered or not).
  bool WaitArrived(int n);
  int Uploads();
  std::vector<std::string> Requests() { return server_->Requests(); }

 private:
  std::string Reply(const std::string& request);

  std::mutex mu_;
  std::condition_variable cv_;
  bool failUploads_ = false;
  bool failUsage_ = false;
  bool held_ = false;
  int arrived_ = 0;
  int uploads_ = 0;
  std::unique_ptr<testutil::LoopbackServer> server_;  // last: its threads use the above
};

// One engine start as the service asked for it.
struct StartCall {
  std::string url, key, combination;
};

struct Rig {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<Keyboard> keyboard = std::make_shared<Keyboard>();
  std::shared_ptr<Disk> disk = std::make_shared<Disk>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(journal);
  std::shared_ptr<std::optional<common::Error>> screenError =
      std::make_shared<std::optional<common::Error>>();
  Media media;

  // The waits before the upload attempts of the engines started.
  std::vector<std::chrono::milliseconds> attempts = {0ms, 10ms, 20ms};

  // Deps over the fakes; engines are real, on this rig's keyboard, screen
  // and media service, with the waits above.
  Deps Make();
  // New(url) over Make(), with the window set, begun; waits until the
  // configuration has loaded unless loading fails or is held.
  std::shared_ptr<Service> Start(std::optional<std::string> url = std::nullopt);
  std::vector<StartCall> Starts();

 private:
  std::mutex mu_;
  std::vector<StartCall> starts_;
};

}  // namespace framehold::tray::testing
