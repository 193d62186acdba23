// KWin names its active window to a script it runs: Framehold loads a small
// script through KWin's scripting interface on the session bus, runs it, and
// the script calls back (callDBus) to an object that this call exports on a
// private connection of its own. The script is unloaded and its file removed
// again on every path; every call and the wait for the answer are bounded.
#include <fcntl.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <string>

#include "internal/common/fd.h"
#include "internal/glib/gobject_ptr.h"
#include "internal/glib/own_context.h"
#include "internal/window/wayland_name.h"

namespace framehold::window {
namespace {

using glib::GErrorOut;
using glib::GObjectPtr;

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "org.kde.kwin.Scripting";
constexpr const char* kPath = "/org/framehold/Framehold/WindowName";
constexpr const char* kIface = "org.framehold.WindowName";
constexpr int kCallMs = 1000;
constexpr auto kAnswerWait = std::chrono::milliseconds(1500);

constexpr const char* kXml =
    "<node><interface name='org.framehold.WindowName'><method name='Report'>"
    "<arg type='s' name='found' direction='in'/><arg type='s' name='caption' direction='in'/>"
    "<arg type='s' name='resourceClass' direction='in'/><arg type='s' name='pid' direction='in'/>"
    "</method></interface></node>";

// Plasma 6 has workspace.activeWindow, 5.27 workspace.activeClient. Panels,
// the desktop and other windows that are not normal ones are not named.
std::string Script(const std::string& service) {
  return "(function () {\n"
         "  let found = '0', caption = '', cls = '', pid = '0';\n"
         "  try {\n"
         "    const w = workspace.activeWindow || workspace.activeClient;\n"
         "    if (w && w.normalWindow) {\n"
         "      found = '1';\n"
         "      caption = String(w.caption || '');\n"
         "      cls = String(w.resourceClass || '');\n"
         "      pid = String(w.pid || 0);\n"
         "    }\n"
         "  } catch (e) {}\n"
         "  callDBus('" +
         service + "', '" + kPath + "', '" + kIface +
         "', 'Report', found, caption, cls, pid);\n"
         "})();\n";
}

using VariantPtr = glib::GVariantPtr;

using glib::OwnContext;

struct Answer {
  std::string kwin;  // KWin's unique name: only its calls count
  bool done = false;
  std::optional<Focused> focused;
};

void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  if (sender == nullptr || answer->kwin != sender || g_strcmp0(method, "Report") != 0) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.AccessDenied",
                                               "not KWin");
    return;
  }
  const gchar *found = nullptr, *caption = nullptr, *cls = nullptr, *pid = nullptr;
  g_variant_get(params, "(&s&s&s&s)", &found, &caption, &cls, &pid);
  if (g_strcmp0(found, "1") == 0) {
    Focused f{caption, cls, 0};
    const std::string_view p = pid;
    std::from_chars(p.data(), p.data() + p.size(), f.pid);
    if (f.pid < 0) f.pid = 0;
    answer->focused = std::move(f);
  }
  answer->done = true;
  g_dbus_method_invocation_return_value(inv, nullptr);
}

VariantPtr Call(GDBusConnection* bus, const char* path, const char* iface, const char* method,
                GVariant* args, const GVariantType* reply, GErrorOut& err) {
  return VariantPtr(g_dbus_connection_call_sync(bus, kKWin, path, iface, method, args, reply,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr,
                                                err.out()));
}

// The script's file, in the user's private runtime folder, removed with it.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    std::string tmpl = std::string(g_get_user_runtime_dir()) + "/framehold-name-XXXXXX.js";
    common::Fd fd(::mkostemps(tmpl.data(), 3, O_CLOEXEC));
    if (fd.Get() < 0) return;
    path_ = tmpl;
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd.Get(), rest.data(), rest.size());
      if (n <= 0) {
        ok_ = false;
        return;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ok_ = true;
  }
  ~ScriptFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Unloads the script by its plugin name when the call ends.
class Loaded {
 public:
  Loaded(GDBusConnection* bus, std::string plugin) : bus_(bus), plugin_(std::move(plugin)) {}
  ~Loaded() {
    GErrorOut err;
    Call(bus_, "/Scripting", kScripting, "unloadScript", g_variant_new("(s)", plugin_.c_str()),
         nullptr, err);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;

 private:
  GDBusConnection* bus_;
  std::string plugin_;
};

class KWinNamer final : public Namer {
 public:
  std::optional<Focused> Focus() override {
    OwnContext ctx;
    GErrorOut err;
    glib::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
    if (!address) return std::nullopt;
    // A private connection: the object it exports and the calls it takes
    // belong to this call alone.
    GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, err.out()));
    if (!bus) return std::nullopt;
    struct Close {
      GDBusConnection* c;
      ~Close() { g_dbus_connection_close_sync(c, nullptr, nullptr); }
    } close{bus.get()};

    Answer answer;
    VariantPtr owner(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kKWin), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        kCallMs, nullptr, err.out()));
    if (!owner) return std::nullopt;  // no KWin on this bus
    const gchar* kwin = nullptr;
    g_variant_get(owner.get(), "(&s)", &kwin);
    answer.kwin = kwin;

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    if (node == nullptr) return std::nullopt;
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    const guint registration = g_dbus_connection_register_object(
        bus.get(), kPath, node->interfaces[0], &vtable, &answer, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    if (registration == 0) return std::nullopt;
    struct Unregister {
      GDBusConnection* c;
      guint id;
      ~Unregister() { g_dbus_connection_unregister_object(c, id); }
    } unregister{bus.get(), registration};

    const std::string unique = g_dbus_connection_get_unique_name(bus.get());
    ScriptFile file(Script(unique));
    if (!file.ok()) return std::nullopt;
    // Unique names are never given twice on a bus, so neither is this.
    std::string plugin = "framehold-window-name-" + unique.substr(1);
    VariantPtr id(Call(bus.get(), "/Scripting", kScripting, "loadScript",
                       g_variant_new("(ss)", file.path().c_str(), plugin.c_str()),
                       G_VARIANT_TYPE("(i)"), err));
    if (!id) return std::nullopt;
    gint32 n = -1;
    g_variant_get(id.get(), "(i)", &n);
    if (n < 0) return std::nullopt;
    Loaded loaded(bus.get(), plugin);
    // Plasma 6 exports a loaded script at /Scripting/Script<id>, 5.27 at /<id>.
    bool ran = false;
    for (const std::string& path :
         {"/Scripting/Script" + std::to_string(n), "/" + std::to_string(n)}) {
      GErrorOut runErr;
      if (Call(bus.get(), path.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr, runErr)) {
        ran = true;
        break;
      }
    }
    if (!ran) return std::nullopt;

    const gint64 deadline =
        g_get_monotonic_time() +
        std::chrono::duration_cast<std::chrono::microseconds>(kAnswerWait).count();
    while (!answer.done) {
      const gint64 left = deadline - g_get_monotonic_time();
      if (left <= 0) break;
      GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
      g_source_set_callback(
          timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, ctx.get());
      g_main_context_iteration(ctx.get(), TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    return answer.focused;
  }
};

}  // namespace

std::unique_ptr<Namer> NewKWinNamer() { return std::make_unique<KWinNamer>(); }

}  // namespace framehold::window
