// A main context of the caller's own, the thread's default while it lives,
// so that what a D-Bus call answers is dispatched here and not to whatever
// loop the process runs elsewhere.
#pragma once

#include <glib.h>

namespace framehold::glib {

class OwnContext {
 public:
  OwnContext() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~OwnContext() {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;
  GMainContext* get() const { return ctx_; }

 private:
  GMainContext* ctx_;
};

}  // namespace framehold::glib
