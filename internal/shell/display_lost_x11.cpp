#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "internal/shell/display_lost.h"

namespace framehold::shell {
namespace {

// Xlib's I/O error handler takes no user data, so the action lives here; it
// is set once on the main thread before the loop runs and only read after.
std::function<void()>& Action() {
  static std::function<void()> action;
  return action;
}

int OnIOError(Display*) {
  if (Action()) Action()();
  std::fflush(nullptr);
  _exit(1);  // Xlib may not be returned to: the connection is unusable
}

}  // namespace

void OnDisplayLost(std::function<void()> onLost) {
  Action() = std::move(onLost);
  XSetIOErrorHandler(OnIOError);
}

}  // namespace framehold::shell
