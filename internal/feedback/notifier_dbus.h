// Desktop notifications through org.freedesktop.Notifications on the session
// bus, spoken to directly with GDBus.
#pragma once

#include <memory>

#include "internal/feedback/feedback.h"

namespace framehold::feedback {

// Its own connection to the session bus, made at the first notification and
// again after the bus went away, so that a bus that ends never ends the
// program with it. Each call waits at most a few seconds. Use from one thread
// at a time.
std::shared_ptr<Notifier> DBusNotifier();

}  // namespace framehold::feedback
