// Opening X connections from several threads at once.
//
// xcb_connect looks up the X authority file through libXau's XauFileName,
// which builds the file name in a static buffer that it frees and
// reallocates: two threads connecting at the same moment race on it (a
// use-after-free on the first calls). Every module that connects from a
// thread of its own goes through this one lock.
#pragma once

#include <xcb/xcb.h>

#include <mutex>

namespace framehold::common {

inline std::mutex& XConnectMutex() {
  static std::mutex m;
  return m;
}

// xcb_connect(nullptr, screen) under the process-wide connect lock. The
// connection itself needs no lock afterwards: xcb is thread-safe.
inline xcb_connection_t* ConnectX(int* screen) {
  std::lock_guard lock(XConnectMutex());
  return xcb_connect(nullptr, screen);
}

}  // namespace framehold::common
