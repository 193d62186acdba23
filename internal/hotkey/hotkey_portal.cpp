// GlobalShortcuts portal backend (org.freedesktop.portal.GlobalShortcuts):
// the desktop binds the combination and tells this client when it fires,
// whichever window has focus. Each handle has its own session bus
// connection and a thread that serves it, so Register works on threads that
// no main loop serves and the portal's signals never wait for the shell.
//
// Desktops differ (measured): KDE Plasma 5.27 binds only the shortcuts given
// in CreateSession's options and answers BindShortcuts with an empty list;
// Plasma 6.1+ and GNOME 48+ bind at BindShortcuts (GNOME after a dialog);
// xdg-desktop-portal 1.16 may export the interface through another
// desktop's backend, which then answers 2. So the list goes into both calls,
// the bound list of either answer counts, and an empty one means "not
// bound".
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/common/log.h"
#include "internal/common/text.h"
#include "internal/hotkey/backends.h"
#include "internal/hotkey/queue.h"
#include "internal/hotkey/trigger_xdg.h"
#include "internal/shell/gobject_ptr.h"
#include "internal/shortcut/keys.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::hotkey {
namespace {

using shell::GErrorOut;
using shell::GObjectPtr;

constexpr const char* kBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kIface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
constexpr int kCallTimeoutMs = 5000;
constexpr auto kCreateWait = std::chrono::seconds(10);
// GNOME asks the user at BindShortcuts; Register does not wait for that
// longer than this (the answer still counts when it comes).
constexpr auto kBindWait = std::chrono::seconds(5);
constexpr std::string_view kInstead =
    "bind `framehold --capture` to a key in the desktop's keyboard settings";

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ContextUnref {
  void operator()(GMainContext* c) const { g_main_context_unref(c); }
};

// The canonical text of the combination, for messages.
std::string ShortcutText(std::span<const std::uint32_t> modifiers, std::uint32_t key) {
  std::string out;
  constexpr std::pair<std::uint32_t, std::string_view> kOrder[] = {{shortcut::kCtrl, "ctrl"},
                                                                   {shortcut::kAlt, "alt"},
                                                                   {shortcut::kShift, "shift"},
                                                                   {shortcut::kCmd, "cmd"}};
  for (const auto& [code, name] : kOrder) {
    if (std::ranges::find(modifiers, code) != modifiers.end()) {
      out += name;
      out += '+';
    }
  }
  out += shortcut::KeyName(key).value_or("?");
  return out;
}

// The trigger_description of `id` in a results dictionary's "shortcuts"
// (a(sa{sv})); nullopt when the list does not hold it.
std::optional<std::string> BoundTrigger(GVariant* results, const std::string& id) {
  if (results == nullptr) return std::nullopt;
  VariantPtr list(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
  if (!list) return std::nullopt;
  return [&]() -> std::optional<std::string> {
    GVariantIter it;
    g_variant_iter_init(&it, list.get());
    const gchar* sid = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&it, "(&s@a{sv})", &sid, &props)) {
      VariantPtr owned(props);
      if (id != sid) continue;
      const gchar* trigger = nullptr;
      if (g_variant_lookup(props, "trigger_description", "&s", &trigger)) {
        return common::OutsideText(trigger);
      }
      return std::string();
    }
    return std::nullopt;
  }();
}

class PortalHandle final : public Handle {
 public:
  PortalHandle(std::span<const std::uint32_t> modifiers, std::uint32_t key, PortalOptions options)
      : text_(ShortcutText(modifiers, key)),
        trigger_(XdgTrigger(modifiers, key)),
        options_(std::move(options)) {}
  ~PortalHandle() override { (void)Unregister(); }

  common::Status Register() override;
  bool Wait(std::stop_token stop) override { return queue_.Wait(std::move(stop)); }
  common::Status Unregister() override;
  Report Describe() const override;

 private:
  enum class Phase { Starting, Unavailable, Refused, Pending, Bound, NotBound };

  void Run();
  bool Setup();
  void Serve();
  void Settle(Phase phase, std::string detail = {});
  // Iterates the thread's context until done() or the deadline or the stop.
  bool IterateUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration wait);
  // Calls a method that answers through a Request object; the Response
  // goes to onResponse, which the subscription keeps calling until the
  // handle ends (a late answer still counts).
  bool Request(const char* method, GVariant* params, const std::string& token,
               std::function<void(guint32, GVariant*)> onResponse);
  void ApplyBound(guint32 code, GVariant* results, bool fromCreate);
  std::string Detail() const {
    std::lock_guard state(stateMu_);
    return callError_;
  }

  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GVariant* params, gpointer self);

  const std::string text_;
  const std::string trigger_;
  const PortalOptions options_;
  KeyQueue queue_;

  std::mutex mu_;  // serialises Register and Unregister
  bool registered_ = false;
  bool done_ = false;
  std::atomic<bool> stop_{false};
  std::unique_ptr<GMainContext, ContextUnref> ctx_;
  std::thread thread_;

  // The thread's own, until Unregister has joined it.
  GObjectPtr<GDBusConnection> conn_;
  std::string session_;
  std::vector<guint> subscriptions_;
  bool created_ = false;  // CreateSession answered
  guint32 createCode_ = 2;
  bool bindAnswered_ = false;
  bool createBound_ = false;
  std::string createTrigger_;

  mutable std::mutex stateMu_;  // guards what follows
  std::condition_variable settled_;
  bool setupDone_ = false;
  Phase phase_ = Phase::Starting;
  std::string detail_;          // why, for Unavailable, Refused and NotBound
  std::string callError_;       // the last failed call's error
  std::string desktopTrigger_;  // as the desktop describes it, for Bound
};

common::Status PortalHandle::Register() {
  std::lock_guard lock(mu_);
  if (registered_) return {};
  if (done_) return common::Fail("hotkey: failed to register, the handle was unregistered");
  ctx_.reset(g_main_context_new());
  stop_ = false;
  {
    std::lock_guard state(stateMu_);
    setupDone_ = false;
    phase_ = Phase::Starting;
  }
  thread_ = std::thread([this] { Run(); });
  registered_ = true;
  std::unique_lock state(stateMu_);
  settled_.wait(state, [this] { return setupDone_; });
  return {};
}

common::Status PortalHandle::Unregister() {
  std::lock_guard lock(mu_);
  done_ = true;
  queue_.End();
  if (!registered_) return {};
  registered_ = false;
  stop_ = true;
  g_main_context_wakeup(ctx_.get());
  thread_.join();
  ctx_.reset();
  return {};
}

Report PortalHandle::Describe() const {
  std::lock_guard state(stateMu_);
  Report r;
  switch (phase_) {
    case Phase::Starting:
      r.listening = false;
      break;
    case Phase::Unavailable:
      r.listening = false;
      r.needsCommand = true;
      r.hint = text_ +
               " works in X11 windows (most games); this desktop offers no global shortcuts to "
               "applications (" +
               detail_ + "), so for Wayland windows " + std::string(kInstead);
      break;
    case Phase::Refused:
    case Phase::NotBound:
      r.listening = false;
      r.needsCommand = true;
      r.problem = "the desktop did not bind " + text_ + " for Wayland windows" +
                  (detail_.empty() ? "" : " (" + detail_ + ")") + ": " + std::string(kInstead);
      break;
    case Phase::Pending:
      r.hint = "waiting for the desktop to confirm " + text_ + " as a global shortcut";
      break;
    case Phase::Bound:
      if (desktopTrigger_.empty()) {
        r.problem =
            "the desktop keeps the shortcut without a key: give it one in the "
            "desktop's keyboard settings (Framehold, \"" +
            options_.description + "\")";
      } else if (!SameTrigger(desktopTrigger_, trigger_)) {
        r.problem = "the desktop bound this shortcut to " + desktopTrigger_ + " instead of " +
                    text_ + ": press " + desktopTrigger_ +
                    " (or change it in the desktop's keyboard settings)";
      } else {
        r.hint = "the desktop's global shortcut " + desktopTrigger_ +
                 " captures in every window, Wayland and X11";
      }
      break;
  }
  return r;
}

void PortalHandle::Settle(Phase phase, std::string detail) {
  {
    std::lock_guard state(stateMu_);
    phase_ = phase;
    detail_ = std::move(detail);
    setupDone_ = true;
  }
  settled_.notify_all();
}

bool PortalHandle::IterateUntil(const std::function<bool()>& done,
                                std::chrono::steady_clock::duration wait) {
  bool timedOut = false;
  GSource* timer = g_timeout_source_new(
      static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
  g_source_set_callback(
      timer,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timedOut, nullptr);
  g_source_attach(timer, ctx_.get());
  while (!done() && !timedOut && !stop_) g_main_context_iteration(ctx_.get(), TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return done();
}

void PortalHandle::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GVariant* params, gpointer data) {
  auto* self = static_cast<PortalHandle*>(data);
  const std::string_view signal = name;
  if (signal == "Activated") {
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (self->session_ == session && self->options_.shortcutId == id) self->queue_.Push();
  } else if (signal == "ShortcutsChanged") {
    const gchar* session = nullptr;
    GVariant* list = nullptr;
    g_variant_get(params, "(&o@a(sa{sv}))", &session, &list);
    VariantPtr owned(list);
    if (self->session_ != session) return;
    // Wrapped as a results dictionary, so that one reader serves both.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "shortcuts", list);
    VariantPtr results(g_variant_ref_sink(g_variant_builder_end(&b)));
    std::optional<std::string> trigger = BoundTrigger(results.get(), self->options_.shortcutId);
    std::lock_guard state(self->stateMu_);
    if (trigger) {
      self->phase_ = Phase::Bound;
      self->desktopTrigger_ = *trigger;
    } else {
      self->phase_ = Phase::NotBound;
      self->detail_ = "the desktop removed it";
    }
  }
}

bool PortalHandle::Request(const char* method, GVariant* params, const std::string& token,
                           std::function<void(guint32, GVariant*)> onResponse) {
  std::string sender = g_dbus_connection_get_unique_name(conn_.get()) + 1;
  std::ranges::replace(sender, '.', '_');
  const std::string path = std::string(kPath) + "/request/" + sender + "/" + token;
  auto* responder = new std::function<void(guint32, GVariant*)>(std::move(onResponse));
  // Subscribed before the call, so that an answer at once is not missed.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      conn_.get(), kBus, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* signal,
         gpointer fn) {
        guint32 code = 2;
        GVariant* results = nullptr;
        g_variant_get(signal, "(u@a{sv})", &code, &results);
        VariantPtr owned(results);
        (*static_cast<std::function<void(guint32, GVariant*)>*>(fn))(code, results);
      },
      responder,
      [](gpointer fn) { delete static_cast<std::function<void(guint32, GVariant*)>*>(fn); }));
  GErrorOut err;
  VariantPtr reply(g_dbus_connection_call_sync(conn_.get(), kBus, kPath, kIface, method, params,
                                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                               kCallTimeoutMs, nullptr, err.out()));
  if (!reply) {
    std::lock_guard state(stateMu_);
    callError_ = std::string(method) + ": " + common::OutsideText(err.Message());
  }
  return static_cast<bool>(reply);
}

void PortalHandle::ApplyBound(guint32 code, GVariant* results, bool fromCreate) {
  std::optional<std::string> trigger =
      code == 0 ? BoundTrigger(results, options_.shortcutId) : std::nullopt;
  if (fromCreate) {
    createBound_ = trigger.has_value();
    createTrigger_ = trigger.value_or("");
    return;
  }
  // BindShortcuts' own list wins; KDE 5.27 answers it empty and keeps what
  // CreateSession bound.
  if (!trigger && createBound_) trigger = createTrigger_;
  {
    std::lock_guard state(stateMu_);
    if (trigger) {
      phase_ = Phase::Bound;
      desktopTrigger_ = *trigger;
    } else {
      phase_ = Phase::NotBound;
      detail_ = code == 0 ? "it answered with no shortcut" : "it answered " + std::to_string(code);
    }
  }
  const Report r = Describe();
  if (!r.problem.empty()) common::Log("hotkey: " + r.problem);
}

GVariant* EmptyVardict() {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  return g_variant_builder_end(&b);
}

GVariant* ShortcutList(const PortalOptions& o, const std::string& trigger) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(o.description.c_str()));
  if (!trigger.empty()) {
    g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger.c_str()));
  }
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&list, "(s@a{sv})", o.shortcutId.c_str(), g_variant_builder_end(&props));
  return g_variant_builder_end(&list);
}

bool PortalHandle::Setup() {
  GErrorOut err;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, err.out());
  if (address == nullptr) {
    Settle(Phase::Unavailable, "no session bus");
    return false;
  }
  shell::GCharPtr addressOwned(address);
  conn_.reset(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, err.out()));
  if (!conn_) {
    Settle(Phase::Unavailable, "no session bus");
    return false;
  }
  g_dbus_connection_set_exit_on_close(conn_.get(), FALSE);

  VariantPtr xml(g_dbus_connection_call_sync(
      conn_.get(), kBus, kPath, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  bool shortcuts = false;
  bool registry = false;
  if (xml) {
    const gchar* text = nullptr;
    g_variant_get(xml.get(), "(&s)", &text);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
    if (node != nullptr) {
      shortcuts = g_dbus_node_info_lookup_interface(node, kIface) != nullptr;
      registry = g_dbus_node_info_lookup_interface(node, kRegistry) != nullptr;
      g_dbus_node_info_unref(node);
    }
  }
  if (!shortcuts) {
    Settle(Phase::Unavailable, "no GlobalShortcuts portal");
    return false;
  }
  // Newer portals know a host application only once it registers, and only
  // before its first other call; 1.16 has no registry and uses the empty id.
  if (registry) {
    VariantPtr reply(g_dbus_connection_call_sync(
        conn_.get(), kBus, kPath, kRegistry, "Register",
        g_variant_new("(s@a{sv})", options_.appId.c_str(), EmptyVardict()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  }

  subscriptions_.push_back(
      g_dbus_connection_signal_subscribe(conn_.get(), kBus, kIface, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr));

  // CreateSession: the list goes in its options too (KDE 5.27 binds only
  // from there); the session token is fixed (KDE keeps the key under it).
  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string("framehold_create"));
  g_variant_builder_add(&opts, "{sv}", "session_handle_token",
                        g_variant_new_string(options_.sessionToken.c_str()));
  g_variant_builder_add(&opts, "{sv}", "shortcuts", ShortcutList(options_, trigger_));
  const bool called = Request(
      "CreateSession", g_variant_new("(a{sv})", &opts), "framehold_create",
      [this](guint32 code, GVariant* results) {
        if (created_) return;
        created_ = true;
        createCode_ = code;
        // A string by the portal's documents, an
        // object path in some backends.
        VariantPtr handle(code == 0 ? g_variant_lookup_value(results, "session_handle", nullptr)
                                    : nullptr);
        if (handle && (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                       g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
          session_ = g_variant_get_string(handle.get(), nullptr);
        }
        ApplyBound(code, results, true);
      });
  if (!called) {
    Settle(Phase::Unavailable, Detail());
    return false;
  }
  if (!IterateUntil([this] { return created_; }, kCreateWait)) {
    // A session that opens after this is never used: the handle stays deaf.
    Settle(Phase::Refused, "no answer to CreateSession");
    return false;
  }
  if (createCode_ != 0 || session_.empty()) {
    Settle(Phase::Refused, "it answered " + std::to_string(createCode_) + " to CreateSession");
    common::Log("hotkey: " + Describe().problem);
    return false;
  }

  GVariantBuilder bindOpts;
  g_variant_builder_init(&bindOpts, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&bindOpts, "{sv}", "handle_token", g_variant_new_string("framehold_bind"));
  if (!Request("BindShortcuts",
               g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(),
                             ShortcutList(options_, trigger_), "", &bindOpts),
               "framehold_bind", [this](guint32 code, GVariant* results) {
                 // A late answer (after a dialog) still updates the state.
                 if (bindAnswered_) return;
                 bindAnswered_ = true;
                 ApplyBound(code, results, false);
               })) {
    Settle(Phase::NotBound, Detail());
    return true;
  }
  if (!IterateUntil([this] { return bindAnswered_; }, kBindWait)) {
    Settle(Phase::Pending);
    return true;
  }
  {
    std::lock_guard state(stateMu_);
    setupDone_ = true;
  }
  settled_.notify_all();
  return true;
}

void PortalHandle::Run() {
  g_main_context_push_thread_default(ctx_.get());
  if (Setup()) {
    while (!stop_) g_main_context_iteration(ctx_.get(), TRUE);
  }
  if (conn_) {
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(conn_.get(), id);
    if (!session_.empty()) {
      VariantPtr closed(g_dbus_connection_call_sync(
          conn_.get(), kBus, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
          nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    }
    g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
    conn_.reset();
  }
  // Callbacks still queued on the context refer to the responders.
  while (g_main_context_iteration(ctx_.get(), FALSE)) {
  }
  subscriptions_.clear();
  g_main_context_pop_thread_default(ctx_.get());
  // Register waits for the setup even when it was cut short.
  {
    std::lock_guard state(stateMu_);
    setupDone_ = true;
  }
  settled_.notify_all();
}

}  // namespace

std::unique_ptr<Handle> NewPortal(std::span<const std::uint32_t> modifiers, std::uint32_t key,
                                  PortalOptions options) {
  return std::make_unique<PortalHandle>(modifiers, key, std::move(options));
}

}  // namespace framehold::hotkey
