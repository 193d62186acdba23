// The capture sound through libcanberra: the freedesktop sound theme's
// "screen-capture" event on the desktop's sound server.
#pragma once

#include <memory>

#include "internal/feedback/feedback.h"

namespace framehold::feedback {

// The context is made at the first sound, so a program that never captures
// never speaks to the sound server.
std::shared_ptr<Sound> CanberraSound();

}  // namespace framehold::feedback
