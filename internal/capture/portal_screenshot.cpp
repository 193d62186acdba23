#include "internal/capture/portal_screenshot.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "internal/capture/taken_file.h"
#include "internal/common/fd.h"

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

// A main context of this call's own, the thread's default while it lives, so
// that the portal's answer is dispatched here and not to whatever loop the
// process runs elsewhere.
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

// One request to the portal and its answer.
common::Result<Answer> Request(GDBusConnection* bus, std::chrono::milliseconds wait) {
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
  std::unique_ptr<GVariant, VariantUnref> handle(g_dbus_connection_call_sync(
      bus, kDesktop, kDesktopPath, "org.freedesktop.portal.Screenshot", "Screenshot",
      g_variant_new("(sa{sv})", "", &opts), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000,
      nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> err(raw);
  if (!handle) {
    g_dbus_connection_signal_unsubscribe(bus, sub);
    return common::Fail(std::string("the desktop offers no screenshot portal (") + err->message +
                        ")");
  }
  const gchar* got = nullptr;
  g_variant_get(handle.get(), "(&o)", &got);
  // Portals before 0.9 chose their own path.
  if (got != path && !answer.done) other = subscribe(got);

  const gint64 deadline = g_get_monotonic_time() + wait.count() * 1000;
  while (!answer.done) {
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) break;
    GSource* timer =
        g_timeout_source_new(static_cast<guint>(std::min<gint64>(left / 1000 + 1, 1000)));
    g_source_set_callback(
        timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, ctx.get());
    g_main_context_iteration(ctx.get(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  g_dbus_connection_signal_unsubscribe(bus, sub);
  if (other != 0) g_dbus_connection_signal_unsubscribe(bus, other);
  // What the unsubscribing left to dispatch.
  while (g_main_context_iteration(ctx.get(), FALSE)) {
  }
  if (!answer.done) {
    // The request stays open on the desktop's side (a dialog nobody
    // answers): closing it lets the desktop drop it.
    g_dbus_connection_call(bus, kDesktop, got, "org.freedesktop.portal.Request", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return common::Fail("the desktop did not answer the screenshot request within " +
                        std::to_string(wait.count() / 1000) + " s");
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
// folder; Framehold and framehold-cli may capture at the same moment).
class OneAtATime {
 public:
  // Waits for the other process no longer than its own request may last.
  explicit OneAtATime(std::chrono::milliseconds wait) : lock_(Mutex()) {
    const gchar* runtime = g_get_user_runtime_dir();
    const std::string path = std::string(runtime) + "/framehold-screenshot.lock";
    file_ = common::Fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Without a runtime folder, this process's own captures still take turns.
    if (file_.Get() < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + wait + std::chrono::seconds(10);
    while (flock(file_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() > deadline) {
        held_ = false;
        return;
      }
      g_usleep(20000);
    }
  }
  // False when another process kept its turn too long.
  bool Held() const { return held_; }

 private:
  // The only process-wide state of this module.
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  common::Fd file_;  // closing it ends the lock
  bool held_ = true;
};

}  // namespace

common::Result<std::vector<std::uint8_t>> PortalScreenshot(std::chrono::milliseconds wait) {
  const OneAtATime turn(wait);
  if (!turn.Held()) return common::Fail("another capture of this user holds the screenshot portal");

  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> err(raw);
  if (!bus) return common::Fail(std::string("no session bus (") + err->message + ")");

  auto answer = Request(bus.get(), wait);
  if (answer && answer->code == 1) {
    // Cancelled, though nobody was asked: KDE does that when the pictures
    // folder is missing. Made, it is asked once more.
    const std::string pictures = PicturesFolder();
    struct stat st {};
    if (stat(pictures.c_str(), &st) != 0 && g_mkdir_with_parents(pictures.c_str(), 0755) == 0) {
      answer = Request(bus.get(), wait);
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
