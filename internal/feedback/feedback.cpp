/*
 * Turns the steps captures report into a sound and desktop notifications. Observe runs on the
 * reporting thread and only decides and queues; one worker thread takes the jobs in order and
 * makes the actual calls, so a slow notification server holds up no capture. The mutex guards the
 * queue, its flags, the upload count and the recent sound times. The shared notification's id and
 * the log-once flags are used from jobs, which run one at a time.
 */
#include "internal/feedback/feedback.h"

#include <utility>

#include "internal/common/log.h"

namespace framehold::feedback {
namespace {

// Jobs waiting beyond this are dropped: a notification server that hangs must
// not make the queue grow with every press.
constexpr std::size_t kMaxQueued = 16;

std::string Lines(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\n" + second;
}

std::string Count(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " capture uploaded" : " captures uploaded");
}

}  // namespace

// The worker may enter Work before this constructor finishes, so the members Work uses must be
// declared ahead of it.
Feedback::Feedback(Settings s, std::shared_ptr<Sound> snd, std::shared_ptr<Notifier> ntf)
    : settings(s), sound(std::move(snd)), notifier(std::move(ntf)), worker([this] { Work(); }) {}

// Jobs still waiting are dropped, but one already running is waited for.
Feedback::~Feedback() {
  {
    std::lock_guard lock(mu);
    ending = true;
    jobs.clear();
  }
  cv.notify_all();
  worker.join();
}

void Feedback::Observe(const engine::Progress& p) {
  switch (p.step) {
    case engine::Step::Counted: {
      if (!settings.sound || !sound) return;
      std::unique_lock lock(mu);
      // A sliding second, measured by when steps were reached: with sounds at 0 and 400 ms, a
      // capture at 1000 ms forgets the first and still counts the second.
      while (!played.empty() && p.at - played.front() >= std::chrono::seconds(1)) {
        played.pop_front();
      }
      if (played.size() >= static_cast<std::size_t>(kSoundsPerSecond)) return;
      played.push_back(p.at);
      // Enqueue takes the same mutex.
      lock.unlock();
      Enqueue([this] { PlaySound(); });
      return;
    }
    case engine::Step::Failed: {
      if (settings.notify == config::Notify::None || !notifier) return;
      Notice n;
      n.summary = "Capture failed";
      n.body = Lines(p.game, p.error);
      n.urgency = Urgency::Normal;
      n.category = "transfer.error";
      n.shot = p.shot;
      Enqueue([this, n = std::move(n)]() mutable { Send(std::move(n), false); });
      return;
    }
    case engine::Step::Uploaded: {
      if (settings.notify != config::Notify::All || !notifier) return;
      std::int64_t count = 0;
      {
        std::lock_guard lock(mu);
        // Counted before queueing, so a dropped notice still shows in the next one's total.
        count = ++uploads;
      }
      Notice n;
      n.summary = "Capture uploaded";
      n.body = Lines(p.game, Count(count));
      n.urgency = Urgency::Low;
      n.transient = true;
      n.category = "transfer.complete";
      n.shot = p.shot;
      Enqueue([this, n = std::move(n)]() mutable { Send(std::move(n), true); });
      return;
    }
    case engine::Step::Began:
    case engine::Step::Stopped:
      return;
  }
}

void Feedback::Tell(const std::string& summary, const std::string& body) {
  if (settings.notify == config::Notify::None || !notifier) return;
  Notice n;
  n.summary = summary;
  n.body = body;
  n.category = "transfer.error";
  Enqueue([this, n = std::move(n)]() mutable { Send(std::move(n), false); });
}

void Feedback::Enqueue(Job job) {
  {
    std::lock_guard lock(mu);
    if (ending || jobs.size() >= kMaxQueued) return;
    jobs.push_back(std::move(job));
  }
  cv.notify_all();
}

// An empty queue is not enough: the last job has left it while still running, which busy covers. A
// job calling this would wait for itself.
void Feedback::Drain() {
  std::unique_lock lock(mu);
  cv.wait(lock, [this] { return jobs.empty() && !busy; });
}

void Feedback::Work() {
  std::unique_lock lock(mu);
  for (;;) {
    cv.wait(lock, [this] { return ending || !jobs.empty(); });
    if (ending) return;
    Job job = std::move(jobs.front());
    jobs.pop_front();
    busy = true;
    lock.unlock();
    job();
    job = nullptr;  // lets go of the capture it held before the next wait
    lock.lock();
    busy = false;
    cv.notify_all();
  }
}

// The flag is never reset here, so later failures of that kind stay silent even after a success.
void Feedback::LogOnce(bool& logged, const common::Error& err) {
  if (logged) return;
  logged = true;
  common::Log(err.Text());
}

void Feedback::PlaySound() {
  if (auto played_ = sound->Play(); !played_) {
    LogOnce(soundLogged, common::Error::Wrap("capture sound: ", played_.error()));
  }
}

void Feedback::Send(Notice n, bool upload) {
  // Uploads share one notification, updated in place. A failure stands on
  // its own, so that none hides another.
  if (upload) n.replaces = uploadNotice;
  auto id = notifier->Notify(n);
  if (!id) {
    LogOnce(notifyLogged, common::Error::Wrap("notification: ", id.error()));
    return;
  }
  // After a failed call the earlier id stays, for the next upload to replace.
  if (upload) uploadNotice = *id;
}

// With neither given the result is empty, which the engine takes as no observer. Otherwise the
// closure shares ownership of the feedback.
std::function<void(const engine::Progress&)> Both(std::function<void(const engine::Progress&)> a,
                                                  std::shared_ptr<Feedback> fb) {
  if (!fb) return a;
  if (!a) return [fb](const engine::Progress& p) { fb->Observe(p); };
  return [a = std::move(a), fb](const engine::Progress& p) {
    a(p);
    fb->Observe(p);
  };
}

}  // namespace framehold::feedback
