// Signs of a capture for a player in a full-screen game: the desktop's
// screen-capture sound once the image is taken, and desktop notifications for
// captures that failed every attempt (and, when asked for, for uploads).
// Feedback watches the engine's progress; the sound and the notifications go
// out on a thread of its own, so a slow or missing sound server or
// notification server never holds up a capture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "internal/capture/capture.h"
#include "internal/common/error.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"

namespace framehold::feedback {

// The sound theme's screen-capture event, played once.
class Sound {
 public:
  virtual ~Sound() = default;
  virtual common::Status Play() = 0;
};

enum class Urgency : std::uint8_t { Low = 0, Normal = 1 };

// One desktop notification.
struct Notice {
  std::string summary;
  std::string body;  // plain text; the backend escapes it where the server reads markup
  Urgency urgency = Urgency::Normal;
  bool transient = false;      // not kept in the server's history
  std::uint32_t replaces = 0;  // the id of a notification to update in place, or 0
  const char* category = nullptr;
  // Shown as a small thumbnail where the server shows images.
  std::shared_ptr<const capture::Shot> shot;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows (or updates) a notification and returns its id.
  virtual common::Result<std::uint32_t> Notify(const Notice& n) = 0;
};

// At most this many capture sounds within any second: a burst of presses
// gives a few shutter clicks, not a drum roll.
inline constexpr int kSoundsPerSecond = 3;

struct Settings {
  bool sound = true;
  config::Notify notify = config::Notify::Failures;
};

class Feedback {
 public:
  Feedback(Settings settings, std::shared_ptr<Sound> sound, std::shared_ptr<Notifier> notifier);
  // Waits for the notification being sent, if any; the others are dropped.
  ~Feedback();
  Feedback(const Feedback&) = delete;
  Feedback& operator=(const Feedback&) = delete;

  // The engine's observer: returns at once, whatever the servers do.
  void Observe(const engine::Progress& p);

  // A notification of its own (the outbox's news), unless notifications
  // are off.
  void Tell(const std::string& summary, const std::string& body);

  // Blocks until everything observed so far has been played or sent; for
  // tests.
  void Drain();

 private:
  using Job = std::function<void()>;
  void Enqueue(Job job);
  void Work();
  void PlaySound();
  void Send(Notice n, bool upload);
  void LogOnce(bool& logged, const common::Error& err);

  const Settings settings;
  const std::shared_ptr<Sound> sound;
  const std::shared_ptr<Notifier> notifier;

  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  std::deque<Job> jobs;
  bool busy = false;
  bool ending = false;
  std::deque<std::chrono::steady_clock::time_point> played;  // sounds of the last second
  std::int64_t uploads = 0;

  // Only the worker touches these.
  std::uint32_t uploadNotice = 0;  // the id that uploads replace
  bool soundLogged = false;
  bool notifyLogged = false;

  std::thread worker;  // last: starts once the rest is ready
};

// Feedback through libcanberra and the session bus's notification server,
// as the configuration asks; none when it asks for nothing.
std::shared_ptr<Feedback> System(const config::Config& cfg);

// An engine observer that passes each step to both (either may be empty).
std::function<void(const engine::Progress&)> Both(std::function<void(const engine::Progress&)> a,
                                                  std::shared_ptr<Feedback> fb);

}  // namespace framehold::feedback
