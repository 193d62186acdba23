// The settings watch on GIO: a GFileMonitor for config.json (inotify, which
// also sees a file renamed over it, as every save does) and the Secret
// Service's signals, both delivered to a main context on the watch's own
// thread.
#include <gio/gio.h>

#include <thread>
#include <utility>

#include "internal/config/watch.h"

namespace framehold::config {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

class GioWatch final : public Watch {
 public:
  GioWatch(std::string path, std::function<void()> fileChanged, std::function<void()> keyChanged)
      : path_(std::move(path)),
        fileChanged_(std::move(fileChanged)),
        keyChanged_(std::move(keyChanged)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] { Run(); });
  }

  ~GioWatch() override {
    // Queued on the watch's context (never run here), so that it ends the
    // loop even when the loop has not started yet.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  void Run() {
    g_main_context_push_thread_default(context_);
    GFile* file = g_file_new_for_path(path_.c_str());
    GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (monitor != nullptr) {
      // Saves land within a few milliseconds of each other; one word each is enough.
      g_file_monitor_set_rate_limit(monitor, 100);
      g_signal_connect(monitor, "changed", G_CALLBACK(OnFile), this);
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    guint items = 0;
    guint owner = 0;
    if (bus != nullptr) {
      // Any sender: the service's unique name changes when it restarts.
      items = g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.Secret.Collection",
                                                 nullptr, nullptr, nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, OnKey, this, nullptr);
      owner = g_dbus_connection_signal_subscribe(
          bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
          "/org/freedesktop/DBus", kSecretsName, G_DBUS_SIGNAL_FLAGS_NONE, OnKey, this, nullptr);
    }
    g_main_loop_run(loop_);
    if (bus != nullptr) {
      g_dbus_connection_signal_unsubscribe(bus, items);
      g_dbus_connection_signal_unsubscribe(bus, owner);
      g_object_unref(bus);
    }
    if (monitor != nullptr) {
      g_file_monitor_cancel(monitor);
      g_object_unref(monitor);
    }
    // Callbacks already queued are dropped with the context's sources.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  static void OnFile(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    static_cast<GioWatch*>(self)->fileChanged_();
  }

  static void OnKey(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                    GVariant* params, gpointer self) {
    // A service that went away has nothing to read (and a read now would
    // have the bus start one); its successor's arrival is the moment.
    if (g_strcmp0(signal, "NameOwnerChanged") == 0 &&
        g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) {
      const gchar* newOwner = nullptr;
      g_variant_get(params, "(&s&s&s)", nullptr, nullptr, &newOwner);
      if (newOwner == nullptr || *newOwner == '\0') return;
    }
    static_cast<GioWatch*>(self)->keyChanged_();
  }

  const std::string path_;
  const std::function<void()> fileChanged_;
  const std::function<void()> keyChanged_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Watch> WatchSettings(const std::string& path, std::function<void()> fileChanged,
                                     std::function<void()> keyChanged) {
  return std::make_unique<GioWatch>(path, std::move(fileChanged), std::move(keyChanged));
}

}  // namespace framehold::config
