// The opt-in outbox: captures that the media service could not take are kept
// on disk (Store) and sent later by a thread of their own: at once when a key
// is given, after every successful upload, and on a timer while entries wait
// (30 s, doubling up to 10 minutes). With keeping off, nothing new is
// written, and what already waits is still sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/api/client.h"
#include "internal/common/timefmt.h"
#include "internal/engine/engine.h"
#include "internal/outbox/store.h"

namespace framehold::outbox {

struct Schedule {
  std::chrono::milliseconds first = std::chrono::seconds(30);
  std::chrono::milliseconds most = std::chrono::minutes(10);
};

// What the window shows.
struct Status {
  std::int64_t waiting = 0;
  std::optional<common::ZonedTime> oldest;  // capture time of the oldest entry
  std::string problem;  // why entries wait beyond the service being away, or empty
};

// A desktop notification: summary and body.
using Tell = std::function<void(const std::string& summary, const std::string& body)>;

// Added, once per run, to the failure of a capture lost while keeping is off.
extern const char* const kKeepHint;

class Outbox {
 public:
  explicit Outbox(std::string dir, Schedule schedule = {});
  // Stops the sender; an upload in flight is not waited for beyond a moment
  // (its entry stays, and the hash check keeps it from being sent twice).
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  void Configure(bool keep, Limits limits);
  // The client (and key) to send with; the first call starts the sender.
  // A new key ends the wait that a refused one began.
  void Use(api::Client client, Tell tell = {});
  // Tries again now: a successful upload shows the service is back.
  void Nudge();

  // The engine's word on a lost capture: keeps it when keeping is on, and
  // returns what became of it (or, off, the hint once).
  std::string Unsent(const engine::Unsent& u);
  // At exit, for a capture whose upload attempt is still under way: keeps it
  // when keeping is on; what became of it, or empty.
  std::string KeepUnfinished(const engine::Underway& u);
  // Nudges after every upload.
  std::function<void(const engine::Progress&)> Observer();

  Status Look() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace framehold::outbox
