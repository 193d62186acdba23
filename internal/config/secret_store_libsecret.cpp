// The API key in the Secret Service (gnome-keyring, KeePassXC, KWallet's
// Secret Service bridge) through libsecret. There is deliberately no fallback
// to a file: a key on disk in plain text is worse than a clear error.
#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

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

// True when the error means the service could not be reached at all: no
// session bus, a bus address that leads nowhere, or no Secret Service on it.
bool Unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return true;  // connecting to the bus failed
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

class LibsecretStore final : public SecretStore {
 public:
  common::Result<std::optional<std::string>> Get() override {
    GError* raw = nullptr;
    PasswordPtr secret(
        secret_password_lookup_sync(Schema(), nullptr, &raw, kAttribute, kAttributeValue, nullptr));
    ErrorPtr err(raw);
    if (err) return std::unexpected(ToError("read", std::move(err)));
    if (!secret) return std::optional<std::string>();
    return std::optional<std::string>(secret.get());
  }

  common::Status Set(std::string_view key) override {
    std::string copy(key);  // needs a terminating NUL
    GError* raw = nullptr;
    gboolean ok =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, kLabel, copy.c_str(),
                                   nullptr, &raw, kAttribute, kAttributeValue, nullptr);
    std::fill(copy.begin(), copy.end(), '\0');
    ErrorPtr err(raw);
    if (!ok) return std::unexpected(ToError("store", std::move(err)));
    return {};
  }

  common::Status Remove() override {
    GError* raw = nullptr;
    // Returns false without an error when there was nothing to remove.
    secret_password_clear_sync(Schema(), nullptr, &raw, kAttribute, kAttributeValue, nullptr);
    ErrorPtr err(raw);
    if (err) return std::unexpected(ToError("remove", std::move(err)));
    return {};
  }
};

}  // namespace

std::unique_ptr<SecretStore> SystemSecretStore() { return std::make_unique<LibsecretStore>(); }

}  // namespace framehold::config
