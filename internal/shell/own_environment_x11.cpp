/*
 * Takes GDK_BACKEND out of this process's environment and hands back the old value, and words the
 * reason an X display cannot be opened by trying a short-lived xcb connection of its own.
 */
#include <glib.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>

#include "internal/common/text.h"
#include "internal/shell/own_environment.h"

namespace framehold::shell {

UserEnvironment UseX11Only() {
  UserEnvironment user;
  const gchar* backend = g_getenv("GDK_BACKEND");
  if (backend == nullptr) return user;
  // Copied before the unset, which may invalidate the pointer from g_getenv.
  user.push_back({"GDK_BACKEND", std::string(backend)});
  g_unsetenv("GDK_BACKEND");
  return user;
}

std::string X11Failure() {
  const gchar* display = g_getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "DISPLAY is not set";
  const std::string head = "DISPLAY=" + common::Quote(display) + ": ";
  // Cleared first: a call that succeeds need not reset errno, and a stale value would be reported
  // below as the cause.
  errno = 0;
  xcb_connection_t* c = xcb_connect(display, nullptr);
  const int err = errno;
  const int code = xcb_connection_has_error(c);
  // xcb_connect never returns null, and a failed connection has to be released too.
  xcb_disconnect(c);
  switch (code) {
    case 0:
      return head + "the X server answers, but GTK could not use it";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return head + "not an X display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return head + "the X server has no such screen";
    default:
      break;
  }
  if (err != 0 && err != EAGAIN) return head + std::strerror(err);
  return head + "the X server refused the connection (no authorization? see XAUTHORITY)";
}

}  // namespace framehold::shell
