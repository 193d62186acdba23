/*
 * Builds the feedback the configuration asks for: with sound and notifications both off there is
 * none, and otherwise a channel that is off is handed over as a null pointer.
 */
#include "internal/feedback/feedback.h"
#include "internal/feedback/notifier_dbus.h"
#include "internal/feedback/sound_canberra.h"

namespace framehold::feedback {

std::shared_ptr<Feedback> System(const config::Config& cfg) {
  const Settings s{.sound = cfg.CaptureSound, .notify = cfg.Notifications};
  if (!s.sound && s.notify == config::Notify::None) return nullptr;
  return std::make_shared<Feedback>(s, s.sound ? CanberraSound() : nullptr,
                                    s.notify != config::Notify::None ? DBusNotifier() : nullptr);
}

}  // namespace framehold::feedback
