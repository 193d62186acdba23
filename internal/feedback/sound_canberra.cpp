#include "internal/feedback/sound_canberra.h"

#include <canberra.h>

#include <string>

namespace framehold::feedback {
namespace {

class Canberra final : public Sound {
 public:
  ~Canberra() override {
    if (ctx_ != nullptr) ca_context_destroy(ctx_);
  }

  common::Status Play() override {
    if (ctx_ == nullptr) {
      if (int r = ca_context_create(&ctx_); r < 0) {
        ctx_ = nullptr;
        return common::Fail(ca_strerror(r));
      }
      ca_context_change_props(ctx_, CA_PROP_APPLICATION_NAME, "Framehold", CA_PROP_APPLICATION_ID,
                              "org.framehold.Framehold", CA_PROP_APPLICATION_ICON_NAME,
                              "org.framehold.Framehold", nullptr);
    }
    // ca_context_play returns once the sound has been handed to the server;
    // it does not wait for it to end.
    const int r = ca_context_play(ctx_, 0, CA_PROP_EVENT_ID, "screen-capture",
                                  CA_PROP_EVENT_DESCRIPTION, "Screenshot taken", nullptr);
    if (r < 0) return common::Fail(ca_strerror(r));
    return {};
  }

 private:
  ca_context* ctx_ = nullptr;
};

}  // namespace

std::shared_ptr<Sound> CanberraSound() { return std::make_shared<Canberra>(); }

}  // namespace framehold::feedback
