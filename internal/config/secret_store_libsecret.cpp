// The API key in the Secret Service (gnome-keyring, KeePassXC, KWallet's
// Secret Service bridge) through libsecret. There is deliberately no fallback
// to a file: a key on disk in plain text is worse than a clear error.
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/config/secret_store.h"

namespace framehold::config {
namespace {

constexpr const char* kSchemaName = "org.framehold.ApiKey";
constexpr const char* kAttribute = "application";
constexpr const char* kAttributeValue = "framehold";
// What a person sees in Seahorse or KeePassXC.
constexpr const char* kLabel = "Framehold API key";

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct PasswordFree {
  // Wipes the memory before freeing it.
  void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

// Every call to the Secret Service ends within this time, answered or not:
// a keyring that hangs (stopped, or stuck behind a prompt nobody sees) must
// not hold up a save for ever. Long enough for a person to answer an unlock
// prompt.
constexpr auto kCallBound = std::chrono::seconds(30);

// Cancels a call that outlives kCallBound.
class Watchdog {
 public:
  Watchdog() : cancel_(g_cancellable_new()) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, kCallBound, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancel_);
      }
    });
  }
  ~Watchdog() {
    Finish();
    g_object_unref(cancel_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  GCancellable* Cancellable() const { return cancel_; }
  // Ends the watch; true when the time ran out first.
  bool Finish() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return expired_;
  }

 private:
  GCancellable* cancel_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread thread_;
};

// True when the error means the service could not be reached at all: no
// session bus, a bus address that leads nowhere, or no Secret Service on it.
// A remote error (G_IO_ERROR_DBUS_ERROR) came from a service that answered.
bool Unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) {
    return e->code != G_IO_ERROR_DBUS_ERROR && e->code != G_IO_ERROR_CANCELLED &&
           e->code != G_IO_ERROR_TIMED_OUT;
  }
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      return true;
    default:
      return false;
  }
}

// libsecret keeps one connection to the service, with an encryption session
// opened on it, for the life of the process. When the service restarts
// (gnome-keyring stopped and started again) that session is gone and every
// call fails ("The session wrapping the secret does not exist", or an object
// or name that no longer exists), although a new connection would work. Such
// errors are worth one more try on a fresh connection; a time-out, a refusal
// (locked, prompt dismissed) and a missing bus are not.
bool WorthReconnecting(const GError* e) {
  if (e->domain == G_IO_ERROR) {
    return e->code == G_IO_ERROR_DBUS_ERROR || e->code == G_IO_ERROR_CLOSED;
  }
  if (e->domain == G_DBUS_ERROR) {
    return e->code != G_DBUS_ERROR_NO_REPLY && e->code != G_DBUS_ERROR_TIMEOUT &&
           e->code != G_DBUS_ERROR_TIMED_OUT && e->code != G_DBUS_ERROR_ACCESS_DENIED &&
           e->code != G_DBUS_ERROR_NO_SERVER && e->code != G_DBUS_ERROR_NO_NETWORK;
  }
  return e->domain == SECRET_ERROR && e->code == SECRET_ERROR_NO_SUCH_OBJECT;
}

common::Error ToError(std::string_view action, ErrorPtr e) {
  std::string detail = e ? e->message : "unknown error";
  if (e && Unreachable(e.get())) {
    return common::Error(
        "no Secret Service is reachable on the session bus to keep the API key; gnome-keyring "
        "or KeePassXC (with Secret Service integration) provides one: " +
            detail,
        std::string(kNoSecretService));
  }
  return common::Error("cannot " + std::string(action) +
                       " the API key in the Secret Service: " + detail);
}

// One call, bounded by kCallBound, tried once more on a fresh connection
// when the first failed as a stale one does. The call reports failure by
// setting its error.
ErrorPtr Call(const std::function<void(GCancellable*, GError**)>& call) {
  ErrorPtr err;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Watchdog watch;
    GError* raw = nullptr;
    call(watch.Cancellable(), &raw);
    err.reset(raw);
    if (watch.Finish()) {
      return ErrorPtr(g_error_new(G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                                  "no answer within %d s (is the keyring daemon hanging?)",
                                  static_cast<int>(kCallBound.count())));
    }
    if (!err || attempt > 0 || !WorthReconnecting(err.get())) break;
    // Later calls (here and on other threads) connect afresh.
    secret_service_disconnect();
  }
  return err;
}

class LibsecretStore final : public SecretStore {
 public:
  common::Result<std::optional<std::string>> Get() override {
    PasswordPtr secret;
    ErrorPtr err = Call([&](GCancellable* cancel, GError** out) {
      secret.reset(
          secret_password_lookup_sync(Schema(), cancel, out, kAttribute, kAttributeValue, nullptr));
    });
    if (err) return std::unexpected(ToError("read", std::move(err)));
    if (!secret) return std::optional<std::string>();
    return std::optional<std::string>(secret.get());
  }

  common::Status Set(std::string_view key) override {
    std::string copy(key);  // needs a terminating NUL
    ErrorPtr err = Call([&](GCancellable* cancel, GError** out) {
      if (!secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, kLabel, copy.c_str(),
                                      cancel, out, kAttribute, kAttributeValue, nullptr) &&
          *out == nullptr) {
        g_set_error_literal(out, SECRET_ERROR, SECRET_ERROR_PROTOCOL, "the item was not stored");
      }
    });
    std::fill(copy.begin(), copy.end(), '\0');
    if (err) return std::unexpected(ToError("store", std::move(err)));
    return {};
  }

  common::Status Remove() override {
    // Returns false without an error when there was nothing to remove.
    ErrorPtr err = Call([&](GCancellable* cancel, GError** out) {
      secret_password_clear_sync(Schema(), cancel, out, kAttribute, kAttributeValue, nullptr);
    });
    if (err) return std::unexpected(ToError("remove", std::move(err)));
    return {};
  }
};

}  // namespace

std::unique_ptr<SecretStore> SystemSecretStore() { return std::make_unique<LibsecretStore>(); }

}  // namespace framehold::config
