/*
 * Runs two hotkey backends as one handle. Register starts both and needs at least one that
 * listens; each listening part then gets a thread that waits on its handle and passes presses to
 * Press, which drops echoes and pushes the rest into one queue that Wait reads. Unregister is
 * final: it ends the queue, stops the threads and makes later registration fail. One mutex covers
 * registration and another the press times, so that Press never needs the first.
 */
#include "internal/hotkey/combined.h"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/hotkey/queue.h"

namespace framehold::hotkey {
namespace {

std::string Joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

class CombinedHandle final : public Handle {
 public:
  CombinedHandle(std::unique_ptr<Handle> x11, std::unique_ptr<Handle> portal,
                 std::function<std::chrono::steady_clock::time_point()> now)
      : now_(std::move(now)) {
    parts_[0].handle = std::move(x11);
    parts_[1].handle = std::move(portal);
  }
  ~CombinedHandle() override { (void)Unregister(); }

  common::Status Register() override {
    std::lock_guard lock(mu_);
    if (registered_) return {};
    if (done_) return common::Fail("hotkey: failed to register, the handle was unregistered");
    std::optional<common::Error> first;
    bool any = false;
    for (Part& p : parts_) {
      p.error.reset();
      if (common::Status st = p.handle->Register(); !st) {
        p.error = st.error();
        if (!first) first = st.error();
        continue;
      }
      // A backend can register without an error and still deliver nothing, so success is counted
      // by listening.
      p.listening = p.handle->Describe().listening;
      any = any || p.listening;
    }
    if (!any) {
      // With nobody listening, both parts are unregistered, including one that registered without
      // an error; the first error, X11's before the portal's, is the one reported.
      for (Part& p : parts_) (void)p.handle->Unregister();
      if (first) return common::Fail(*first);
      return common::Fail("hotkey: failed to register, nothing on this desktop delivers the key");
    }
    registered_ = true;
    for (std::size_t i = 0; i < 2; ++i) {
      if (parts_[i].error || !parts_[i].listening) continue;
      parts_[i].forward = std::jthread([this, i](std::stop_token stop) {
        while (parts_[i].handle->Wait(stop)) Press(i);
      });
    }
    return {};
  }

  bool Wait(std::stop_token stop) override { return queue_.Wait(std::move(stop)); }

  common::Status Unregister() override {
    std::lock_guard lock(mu_);
    done_ = true;
    queue_.End();
    if (!registered_) return {};
    registered_ = false;
    for (Part& p : parts_) {
      // The thread uses this object and the part's handle, so it is joined before either can go.
      // Joining while mu_ is held does not block on Press, which takes pressMu_ and never mu_.
      if (p.forward.joinable()) p.forward.request_stop();
      (void)p.handle->Unregister();
      if (p.forward.joinable()) p.forward.join();
    }
    return {};
  }

  Report Describe() const override {
    // The X11 grab has nothing to add when it works; when it was refused
    // while the portal listens, that refusal is the user's problem.
    std::lock_guard lock(mu_);
    Report out;
    const Part& x11 = parts_[0];
    const Part& portal = parts_[1];
    if (x11.error) out.problem = "in X11 windows: " + x11.error->Text();
    if (!portal.error) {
      Report r = portal.handle->Describe();
      out.problem = Joined(out.problem, r.problem);
      out.hint = r.hint;
      out.needsCommand = r.needsCommand;
    }
    return out;
  }

 private:
  struct Part {
    std::unique_ptr<Handle> handle;
    std::optional<common::Error> error;
    bool listening = false;
    std::jthread forward;
  };

  void Press(std::size_t from) {
    const auto at = now_();
    {
      std::lock_guard lock(pressMu_);
      const std::optional<std::chrono::steady_clock::time_point>& other = last_[1 - from];
      // With X11 delivering at 1000 ms, a portal press at 1005 ms comes 5 ms later and is dropped,
      // while one at 1500 ms passes. A dropped press leaves last_ unchanged, so echoes do not
      // stretch the window.
      if (other && at - *other < kEcho && at >= *other) return;
      last_[from] = at;
    }
    queue_.Push();
  }

  std::function<std::chrono::steady_clock::time_point()> now_;
  Part parts_[2];
  KeyQueue queue_;
  mutable std::mutex mu_;  // serialises Register and Unregister; Describe reads under it
  bool registered_ = false;
  bool done_ = false;
  std::mutex pressMu_;
  std::optional<std::chrono::steady_clock::time_point> last_[2];  // delivered presses
};

}  // namespace

std::unique_ptr<Handle> Combine(std::unique_ptr<Handle> x11, std::unique_ptr<Handle> portal,
                                std::function<std::chrono::steady_clock::time_point()> now) {
  return std::make_unique<CombinedHandle>(std::move(x11), std::move(portal), std::move(now));
}

}  // namespace framehold::hotkey
