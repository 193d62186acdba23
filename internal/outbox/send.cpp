#include "internal/outbox/send.h"

#include <chrono>
#include <optional>
#include <span>
#include <unordered_set>

#include "internal/common/log.h"

namespace framehold::outbox {
namespace {

// Answers that waiting will not change: the entry stays until the user acts.
bool HeldForUser(long status) { return status == 413 || status == 415 || status == 422; }

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Pass SendWaiting(Store& store, const api::Client& client, bool includeHeld,
                 const std::function<bool()>& stopping) {
  Pass pass;
  auto listed = store.List(&pass.damaged);
  if (!listed) {
    pass.outcome = Outcome::Later;
    pass.error = listed.error().Text();
    return pass;
  }
  std::optional<std::unordered_set<std::string>> stored;
  std::int64_t fetched = 0;
  auto refuse = [&pass](const common::Error& err) {
    pass.error = err.Text();
    pass.outcome = api::ServerStatus(err) == 401 ? Outcome::NeedKey : Outcome::Later;
  };
  for (const Entry& listedEntry : *listed) {
    if (stopping && stopping()) {
      pass.outcome = Outcome::Later;
      return pass;
    }
    if (listedEntry.record.held.size() > 0 && !includeHeld) {
      ++pass.held;
      continue;
    }
    auto taken = store.Take(listedEntry.id);
    if (!taken) {
      if (taken.error().Code() == "outbox-damaged") {
        pass.damaged.push_back(taken.error().Text());
        continue;
      }
      refuse(taken.error());
      return pass;
    }
    if (!*taken) continue;  // another process sends it, or it is gone
    Claim& claim = **taken;
    Record& r = claim.Got().record;
    auto png = claim.ReadPNG();
    if (!png) {
      pass.damaged.push_back(store.SetAside(claim, png.error().Text()));
      continue;
    }
    // A send begun after the hashes were fetched (here, or by a process
    // that ended in the middle of it) may have reached the service since.
    if (r.maybeStored && (!stored || claim.RecordWritten() >= fetched)) {
      fetched = NowNanos();
      auto hashes = client.GetMediaHashes();
      if (!hashes) {
        refuse(common::Error::Wrap("stored media: ", hashes.error()));
        return pass;
      }
      stored = std::move(*hashes);
    }
    if (r.maybeStored && stored->contains(r.sha256)) {
      if (auto removed = store.Remove(claim); !removed)
        common::Log("outbox: " + removed.error().Text());
      ++pass.found;
      continue;
    }
    ++r.attempts;
    r.held.clear();
    r.maybeStored = true;
    // Marks the send as begun, for the hash check of any process that
    // takes the entry up after this one.
    if (auto marked = store.Update(claim); !marked) {
      common::Log("outbox: " + marked.error().Text());
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png->data()),
                                              png->size());
    auto uploaded = client.Upload(bytes, r.file, r.game, r.capturedAt);
    if (uploaded) {
      if (auto removed = store.Remove(claim); !removed)
        common::Log("outbox: " + removed.error().Text());
      if (stored) stored->insert(r.sha256);
      ++pass.sent;
      continue;
    }
    const long status = api::ServerStatus(uploaded.error());
    r.lastError = uploaded.error().Text();
    r.maybeStored = api::MaybeStored(uploaded.error());
    if (HeldForUser(status)) {
      r.held = r.lastError;
      ++pass.held;
      pass.refused = r.held;
    }
    (void)store.Update(claim);
    if (HeldForUser(status)) continue;
    refuse(uploaded.error());
    return pass;
  }
  return pass;
}

}  // namespace framehold::outbox
