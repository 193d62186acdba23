/*
 * Keeps captures on disk and runs one detached thread that sends them. Callers write entries or
 * set flags in Shared under its mutex and signal the condition variable; SendLoop wakes, makes a
 * pass over the store with SendWaiting, reports the result and picks the next wait. Disk work,
 * uploads and the Tell callback run with the mutex released. The thread starts with the first call
 * of Use, which supplies the client it needs.
 */
#include "internal/outbox/outbox.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "internal/common/log.h"
#include "internal/outbox/send.h"

namespace framehold::outbox {

const char* const kKeepHint =
    "captures that could not be uploaded can be kept and sent later: turn on \"Keep captures "
    "that could not be uploaded, and send them later\" in the window, or run framehold-cli "
    "config set-keep-unsent on";

// Owned jointly by the Outbox and the sender thread, so it outlives an Outbox destroyed during an
// upload.
struct Outbox::Shared {
  Shared(std::string d, Schedule sch) : dir(std::move(d)), schedule(sch) {}

  const std::string dir;
  const Schedule schedule;

  std::mutex mu;  // guards everything below
  std::condition_variable changed;
  bool keep = false;
  Limits limits;
  std::optional<api::Client> client;
  Tell tell;
  bool started = false;
  bool stopping = false;
  bool done = false;
  bool nudged = false;
  bool kept = false;        // an entry was written since the last pass
  bool keyRefused = false;  // until a new key
  bool hinted = false;
  std::string problem;
  std::string lastLater;       // the last "try later" answer logged
  std::set<std::string> said;  // told once per run

  // Logs the text, and tells it once per run.
  void Say(const std::string& key, const std::string& summary, const std::string& text) {
    Tell t;
    {
      std::lock_guard lock(mu);
      problem = text;
      // The problem text is refreshed on each call, but a key already in the set is neither logged
      // nor told again.
      if (!said.insert(key).second) return;
      t = tell;
    }
    common::Log("outbox: " + text);
    // Called on a copy and without the mutex, so a callback may call back into the outbox without
    // deadlock.
    if (t) t(summary, text);
  }

  std::string Keep(std::shared_ptr<const capture::Shot> shot, Record r) {
    Limits l;
    {
      std::lock_guard lock(mu);
      l = limits;
    }
    if (!shot) return "not kept: no picture";
    auto id = Store(dir, l).Keep(std::span(shot->PNG.data(), shot->PNG.size()), std::move(r));
    if (!id) return "not kept: " + id.error().Text();
    {
      // Set only after the entry is on disk, so that the pass it leads to can find it.
      std::lock_guard lock(mu);
      kept = true;
    }
    changed.notify_all();
    return "kept in " + dir + ", to be sent when the service takes it";
  }

  // Call without holding mu, since Say locks it. A refused key takes precedence over refused
  // captures, and those over a plain delay.
  void Report(const Pass& p, std::int64_t waiting) {
    if (p.sent > 0 || p.found > 0) {
      std::string line = "outbox: " + std::to_string(p.sent) + " kept capture" +
                         (p.sent == 1 ? "" : "s") + " uploaded";
      if (p.found > 0) line += ", " + std::to_string(p.found) + " found already stored";
      common::Log(line);
    }
    for (const std::string& d : p.damaged) Say(d, "Kept capture damaged", d);
    if (p.outcome == Outcome::NeedKey) {
      Say("key " + p.error, "Captures wait for a new API key",
          std::to_string(waiting) + " kept capture" + (waiting == 1 ? "" : "s") +
              " wait for a new API key: " + p.error);
    } else if (!p.refused.empty()) {
      Say("held " + p.refused, "Captures were refused",
          "kept captures were refused and wait for you (" + p.refused +
              "): framehold-cli outbox send tries again, framehold-cli outbox clear --yes drops "
              "them");
    } else if (p.outcome == Outcome::Later) {
      std::lock_guard lock(mu);
      if (lastLater != p.error) {
        lastLater = p.error;
        common::Log("outbox: " + std::to_string(waiting) + " kept capture" +
                    (waiting == 1 ? "" : "s") + " wait: " + p.error);
      }
    } else if (p.held == 0 && p.damaged.empty()) {
      // Reached only when the pass left nothing held or damaged, so an earlier problem no longer
      // applies.
      std::lock_guard lock(mu);
      problem.clear();
      lastLater.clear();
    }
  }
};

namespace {

void SendLoop(const std::shared_ptr<Outbox::Shared>& s) {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds delay = s->schedule.first;
  std::unique_lock lock(s->mu);
  while (!s->stopping) {
    // Use stores the client before it starts this thread, so the optional has a value. The copy
    // lets Use replace the client during a pass.
    const api::Client client = *s->client;
    // Cleared before the pass, not after it: a nudge or a new entry that arrives while the pass
    // runs stays set and is seen by the wait below.
    s->nudged = false;
    s->kept = false;
    lock.unlock();
    Store store(s->dir);
    const Pass p = SendWaiting(store, client, /*includeHeld=*/false, [&s] {
      std::lock_guard l(s->mu);
      return s->stopping;
    });
    s->Report(p, store.Look().count);
    lock.lock();
    std::optional<Clock::time_point> due;
    if (p.outcome == Outcome::Later) {
      // The current delay is used before it doubles: with the default schedule the waits are 30,
      // 60, 120, 240, 480 and then 600 seconds, as 960 is capped.
      due = Clock::now() + delay;
      delay = std::min(delay * 2, s->schedule.most);
    } else {
      // Any other outcome starts the delays afresh. After a refused key no timer is set, so only a
      // nudge, a new client or the end wakes the sender.
      delay = s->schedule.first;
      s->keyRefused = p.outcome == Outcome::NeedKey;
    }
    // The loop rechecks the flags after each wakeup, which may be spurious or come from a newly
    // kept capture. The due time is absolute, so such wakeups do not prolong the wait.
    while (!s->stopping && !s->nudged) {
      // A capture kept meanwhile waits its turn on the timer: the service
      // has only just failed it.
      if (s->kept && !due && !s->keyRefused) due = Clock::now() + delay;
      if (due) {
        if (s->changed.wait_until(lock, *due) == std::cv_status::timeout) break;
      } else {
        s->changed.wait(lock);
      }
    }
  }
  s->done = true;
  s->changed.notify_all();
}

}  // namespace

Outbox::Outbox(std::string dir, Schedule schedule)
    : s_(std::make_shared<Shared>(std::move(dir), schedule)) {}

Outbox::~Outbox() {
  std::unique_lock lock(s_->mu);
  s_->stopping = true;
  s_->changed.notify_all();
  // Without a thread nobody would set done, and the wait below would last its full second.
  if (!s_->started) return;
  // The thread owns its share of the state: one that is inside an upload
  // is left to end with the process.
  s_->changed.wait_for(lock, std::chrono::seconds(1), [this] { return s_->done; });
}

void Outbox::Configure(bool keep, Limits limits) {
  std::lock_guard lock(s_->mu);
  s_->keep = keep;
  s_->limits = limits;
}

void Outbox::Use(api::Client client, Tell tell) {
  {
    std::lock_guard lock(s_->mu);
    s_->client = std::move(client);
    s_->tell = std::move(tell);
    s_->keyRefused = false;
    s_->nudged = true;
    // Later calls only swap the client and callback; the nudge makes the running thread start a
    // pass with them.
    if (!s_->started && !s_->stopping) {
      s_->started = true;
      std::thread([s = s_] { SendLoop(s); }).detach();
    }
  }
  s_->changed.notify_all();
}

void Outbox::Nudge() {
  {
    std::lock_guard lock(s_->mu);
    s_->nudged = true;
    s_->keyRefused = false;
  }
  s_->changed.notify_all();
}

std::string Outbox::Unsent(const engine::Unsent& u) {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->keep) {
      // The order matters: an abandoned capture returns before the exchange, so it does not use up
      // the single hint.
      if (u.abandoned || std::exchange(s_->hinted, true)) return {};
      return kKeepHint;
    }
  }
  Record r;
  r.game = u.game;
  r.capturedAt = u.taken;
  r.file = u.file;
  r.attempts = u.attemptsMade;
  r.lastError = u.error;
  r.maybeStored = u.maybeStored;
  return s_->Keep(u.shot, std::move(r));
}

std::string Outbox::KeepUnfinished(const engine::Underway& u) {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->keep || !u.shot) return {};
  }
  // Its attempt is still under way: it may yet reach the service.
  return Unsent({u.shot, u.game, u.taken, u.file, u.attemptsMade, u.lastError,
                 /*abandoned=*/true, /*maybeStored=*/true});
}

std::function<void(const engine::Progress&)> Outbox::Observer() {
  // Held weakly, so an observer that outlives the outbox neither keeps its state alive nor touches
  // freed memory.
  std::weak_ptr<Shared> weak = s_;
  return [weak](const engine::Progress& p) {
    if (p.step != engine::Step::Uploaded) return;
    if (auto s = weak.lock()) {
      {
        std::lock_guard lock(s->mu);
        s->nudged = true;
        s->keyRefused = false;
      }
      s->changed.notify_all();
    }
  };
}

Status Outbox::Look() const {
  Status st;
  // The store is read before the mutex is taken, so slow disk access does not block the sender or
  // other callers.
  const Summary sum = Store(s_->dir).Look();
  st.waiting = sum.count;
  if (sum.oldest) st.oldest = common::ZonedTime::Local(*sum.oldest);
  std::lock_guard lock(s_->mu);
  if (st.waiting > 0) st.problem = s_->problem;
  return st;
}

}  // namespace framehold::outbox
