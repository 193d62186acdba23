// X server connections and what xcb hands over from them.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace framehold::x11 {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Replies, errors, events and the other blocks xcb allocates with malloc and
// leaves to the caller to free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// xcb_connect(nullptr, screen) under a process-wide lock. xcb_connect looks
// up the X authority file through libXau's XauFileName, which builds the file
// name in a static buffer that it frees and reallocates: two threads
// connecting at the same moment race on it (a use-after-free on the first
// calls). Every connection in this process is opened here. The connection
// itself needs no lock afterwards, as xcb is thread-safe. Never null: check
// xcb_connection_has_error.
Connection Connect(int* screen);

// The screen numbered screen_num, or nullptr when the server has none such.
// It lives as long as the connection, which must be free of errors.
const xcb_screen_t* Screen(xcb_connection_t* c, int screen_num);

}  // namespace framehold::x11
