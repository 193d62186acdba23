#include "internal/capture/portal_screenshot.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "internal/capture/taken_file.h"
#include "internal/common/fd.h"
#include "internal/glib/own_context.h"

namespace framehold::capture {
namespace {

constexpr const char* kDesktop = "org.freedesktop.portal.Desktop";
constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";

// What a denied permission looks like on GNOME, and how to undo the "no".
constexpr const char* kAllowAgain =
    "the desktop refused the screenshot; if it asked \"Allow Applications to Take "
    "Screenshots?\" and the answer was no, allow it again with: gdbus call --session --dest "
    "org.freedesktop.impl.portal.PermissionStore --object-path "
    "/org/freedesktop/impl/portal/PermissionStore --method "
    "org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' "
    "\"['yes']\"";

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct Free {
  void operator()(gpointer p) const { g_free(p); }
};

using glib::OwnContext;

struct Answer {
  bool done = false;
  guint32 code = 2;
  std::string uri;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* params, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &answer->code, &results);
  std::unique_ptr<GVariant, VariantUnref> own(results);
  const gchar* uri = nullptr;
  if (g_variant_lookup(results, "uri", "&s", &uri) && uri != nullptr) answer->uri = uri;
  answer->done = true;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
gint64 LeftMs(Clock::time_point deadline) {
  return std::max<gint64>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// What a capture says when its time ran out during `step`.
std::unexpected<common::Error> OutOfTime(std::chrono::milliseconds budget,
                                         const std::string& step) {
  return common::Fail("the screenshot took longer than its " +
                      std::to_string((budget.count() + 999) / 1000) + " s, waiting for " + step);
}

// Runs ctx until done() or the deadline; true when done.
template <typename Done>
bool IterateUntil(GMainContext* ctx, Clock::time_point deadline, Done done) {
  while (!done()) {
    const gint64 left = LeftMs(deadline);
    if (left <= 0) return false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<gint64>(left, 1000)));
    g_source_set_callback(
        timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, ctx);
    g_main_context_iteration(ctx, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

// Time kept back from the wait for the desktop's answer to close a request
// it has not answered: the close is sent within the capture's time too.
constexpr std::chrono::milliseconds kClosing{500};

// One request to the portal and its answer, by the deadline. `which` names
// the request in the message of a capture that runs out of time.
common::Result<Answer> Request(GDBusConnection* bus, Clock::time_point deadline,
                               std::chrono::milliseconds budget, const std::string& which) {
  // The request's object path is known before the call (sender and token),
  // so the answer is listened for before it can be sent.
  static std::atomic<unsigned> serial{0};
  const std::string token =
      "framehold" + std::to_string(getpid()) + "_" + std::to_string(serial.fetch_add(1));
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& ch : sender) {
    if (ch == '.') ch = '_';
  }
  const std::string path = std::string(kDesktopPath) + "/request/" + sender + "/" + token;

  OwnContext ctx;
  Answer answer;
  auto subscribe = [&](const std::string& p) {
    return g_dbus_connection_signal_subscribe(
        bus, kDesktop, "org.freedesktop.portal.Request", "Response", p.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &answer, nullptr);
  };
  guint sub = subscribe(path);
  guint other = 0;

  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&opts, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&opts, "{sv}", "modal", g_variant_new_boolean(FALSE));
  GError* raw = nullptr;
  const gint64 call_ms = LeftMs(deadline);
  std::unique_ptr<GVariant, VariantUnref> handle(
      call_ms <= 0
          ? nullptr
          : g_dbus_connection_call_sync(
                bus, kDesktop, kDesktopPath, "org.freedesktop.portal.Screenshot", "Screenshot",
                g_variant_new("(sa{sv})", "", &opts), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                static_cast<gint>(std::min<gint64>(call_ms, G_MAXINT)), nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> err(raw);
  if (!handle) {
    g_dbus_connection_signal_unsubscribe(bus, sub);
    if (err == nullptr || g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      return OutOfTime(budget, "the desktop to take the " + which);
    }
    return common::Fail(std::string("the desktop offers no screenshot portal (") + err->message +
                        ")");
  }
  const gchar* got = nullptr;
  g_variant_get(handle.get(), "(&o)", &got);
  // Portals before 0.9 chose their own path.
  if (got != path && !answer.done) other = subscribe(got);

  IterateUntil(ctx.get(), deadline - std::min(kClosing, budget / 10), [&] { return answer.done; });
  g_dbus_connection_signal_unsubscribe(bus, sub);
  if (other != 0) g_dbus_connection_signal_unsubscribe(bus, other);
  // What the unsubscribing left to dispatch.
  while (g_main_context_iteration(ctx.get(), FALSE)) {
  }
  if (!answer.done) {
    // The request stays open on the desktop's side (a dialog nobody
    // answers): closing it lets the desktop drop it. The close goes out in
    // the time kept back for it.
    g_dbus_connection_call(bus, kDesktop, got, "org.freedesktop.portal.Request", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    auto* flushed = new bool(false);
    g_dbus_connection_flush(
        bus, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), res, nullptr);
          *static_cast<bool*>(data) = true;
        },
        flushed);
    // Not flushed by then (a bus that takes nothing more): its answer would
    // come to this call's context, which nobody runs again, so the flag is
    // left to it.
    if (IterateUntil(ctx.get(), deadline, [&] { return *flushed; })) delete flushed;
    return OutOfTime(budget, "the desktop's answer to the " + which);
  }
  return answer;
}

// The folder KDE writes its pictures to; without it, it answers as if the
// user had cancelled.
std::string PicturesFolder() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  if (dir != nullptr) return dir;
  return std::string(g_get_home_dir()) + "/Pictures";
}

// Held from asking until the file is gone: by one thread of this process
// (the mutex) and by one process of this user (a lock file in the runtime
// folder; Framehold and framehold-cli may capture at the same moment). Every
// holder keeps it no longer than its own capture's time, so a capture that
// waits for it by its own deadline gets its turn unless something hangs.
class OneAtATime {
 public:
  explicit OneAtATime(Clock::time_point deadline) : lock_(Mutex(), std::defer_lock) {
    if (!lock_.try_lock_until(deadline)) {
      waited_ = "another capture in this process to finish with the screenshot portal";
      return;
    }
    const gchar* runtime = g_get_user_runtime_dir();
    const std::string path = std::string(runtime) + "/framehold-screenshot.lock";
    file_ = common::Fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Without a runtime folder, this process's own captures still take turns.
    if (file_.Get() < 0) return;
    while (flock(file_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (Clock::now() >= deadline) {
        waited_ =
            "another capture of this user (Framehold or framehold-cli) to finish with the "
            "screenshot portal";
        return;
      }
      g_usleep(20000);
    }
  }
  // Null when the turn is held, else what it waited for.
  const char* Waited() const { return waited_; }

 private:
  // The only process-wide state of this module.
  static std::timed_mutex& Mutex() {
    static std::timed_mutex m;
    return m;
  }
  std::unique_lock<std::timed_mutex> lock_;
  common::Fd file_;  // closing it ends the lock
  const char* waited_ = nullptr;
};

// The session bus, connected by the deadline.
common::Result<std::unique_ptr<GDBusConnection, ObjectUnref>> SessionBus(
    Clock::time_point deadline, std::chrono::milliseconds budget) {
  struct Got {
    bool done = false;
    GDBusConnection* bus = nullptr;
    std::string error;
  };
  OwnContext ctx;
  auto* got = new Got();
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        auto* g = static_cast<Got*>(data);
        GError* raw = nullptr;
        g->bus = g_bus_get_finish(res, &raw);
        if (raw != nullptr) {
          g->error = raw->message;
          g_error_free(raw);
        }
        g->done = true;
      },
      got);
  // Not connected by then: the answer would come to this call's context,
  // which nobody runs again, so the record is left to it.
  if (!IterateUntil(ctx.get(), deadline, [&] { return got->done; })) {
    return OutOfTime(budget, "the session bus");
  }
  std::unique_ptr<Got> own(got);
  if (got->bus == nullptr) return common::Fail("no session bus (" + got->error + ")");
  return std::unique_ptr<GDBusConnection, ObjectUnref>(got->bus);
}

}  // namespace

common::Result<std::vector<std::uint8_t>> PortalScreenshot(std::chrono::milliseconds budget) {
  const Clock::time_point deadline = Clock::now() + budget;
  const OneAtATime turn(deadline);
  if (turn.Waited() != nullptr) return OutOfTime(budget, turn.Waited());

  auto bus = SessionBus(deadline, budget);
  if (!bus) return std::unexpected(bus.error());

  auto answer = Request(bus->get(), deadline, budget, "screenshot request");
  if (answer && answer->code == 1) {
    // Cancelled, though nobody was asked: KDE does that when the pictures
    // folder is missing. Made, it is asked once more.
    const std::string pictures = PicturesFolder();
    struct stat st {};
    if (stat(pictures.c_str(), &st) != 0 && g_mkdir_with_parents(pictures.c_str(), 0755) == 0) {
      answer = Request(bus->get(), deadline, budget, "second screenshot request");
    }
  }
  if (!answer) return std::unexpected(answer.error());
  if (answer->code == 1) return common::Fail("the desktop cancelled the screenshot");
  if (answer->code != 0) return common::Fail(kAllowAgain);
  std::unique_ptr<gchar, Free> file(g_filename_from_uri(answer->uri.c_str(), nullptr, nullptr));
  if (!file) return common::Fail("the desktop's screenshot is not a local file: " + answer->uri);
  auto bytes = TakeFile(file.get(), geteuid());
  if (!bytes) return common::Wrapped("the desktop's screenshot: ", bytes.error());
  return bytes;
}

}  // namespace framehold::capture
