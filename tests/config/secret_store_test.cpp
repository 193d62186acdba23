// The API key in a real Secret Service (gnome-keyring, started by
// scripts/with-session.sh). These tests change the session's keyring item, so
// they only run inside that throwaway session, never against a developer's
// own keyring.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/config/config.h"
#include "internal/config/secret_store.h"
#include "tests/config/test_support.h"

namespace framehold::config {
namespace {

// Each test starts and ends without the keyring item. SetUp skips the test outside the session
// script, before store_ is created, so a developer's own keyring is left alone.
class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* session = std::getenv("FRAMEHOLD_IN_SESSION");
    if (bus == nullptr || session == nullptr || std::string_view(session) != "1") {
      GTEST_SKIP() << "needs the Secret Service of scripts/with-session.sh";
    }
    store_ = SystemSecretStore();
    // Clears what an aborted run may have left. Removing an absent item counts as success, so this
    // also passes on a fresh keyring.
    ASSERT_TRUE(store_->Remove().has_value());
  }
  void TearDown() override {
    // TearDown also runs after a skip, when store_ is still null.
    if (store_) (void)store_->Remove();
  }

  // The labels of every item that carries Framehold's attributes, asked of
  // the service over D-Bus directly rather than through libsecret.
  std::vector<std::string> Items() {
    std::vector<std::string> labels;
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) {
      ADD_FAILURE() << err->message;
      g_error_free(err);
      return labels;
    }
    GVariantBuilder attrs;
    g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attrs, "{ss}", "application", "framehold");
    g_variant_builder_add(&attrs, "{ss}", "xdg:schema", "org.framehold.ApiKey");
    // g_variant_new ends the builder, and the call takes over the floating tuple, so neither needs
    // freeing here. The reply is owned and is released below.
    GVariant* found = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attrs),
        G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (found == nullptr) {
      ADD_FAILURE() << err->message;
      g_error_free(err);
      g_object_unref(bus);
      return labels;
    }
    // SearchItems answers with two arrays of object paths, the unlocked items first and the locked
    // ones second. Both are read, so a locked duplicate would be listed too.
    for (int locked = 0; locked < 2; ++locked) {
      GVariant* paths = g_variant_get_child_value(found, static_cast<gsize>(locked));
      GVariantIter iter;
      g_variant_iter_init(&iter, paths);
      const gchar* path = nullptr;
      // "&o" lends a pointer into paths instead of copying, so paths must outlive this loop.
      while (g_variant_iter_next(&iter, "&o", &path)) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Label"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply == nullptr) continue;
        GVariant* value = nullptr;
        // Property values arrive wrapped in a variant. Unpacking gives a new reference, released
        // separately from the reply.
        g_variant_get(reply, "(v)", &value);
        labels.emplace_back(g_variant_get_string(value, nullptr));
        g_variant_unref(value);
        g_variant_unref(reply);
      }
      g_variant_unref(paths);
    }
    g_variant_unref(found);
    g_object_unref(bus);
    return labels;
  }

  std::unique_ptr<SecretStore> store_;
};

TEST_F(SecretService, OneItemIsCreatedReplacedAndRemoved) {
  // A missing key is a successful result holding nullopt, not an error.
  EXPECT_EQ(store_->Get().value(), std::nullopt);
  ASSERT_TRUE(store_->Set("sk-first").has_value());
  // The second Set must overwrite the first item, which the single label from Items() confirms.
  // The check mark shows that text beyond ASCII survives the trip.
  ASSERT_TRUE(store_->Set("sk-second ✓").has_value());
  EXPECT_EQ(store_->Get().value(), "sk-second ✓");
  EXPECT_EQ(Items(), std::vector<std::string>{"Framehold API key"});

  // A fresh store object finds the same item: its identity is fixed.
  EXPECT_EQ(SystemSecretStore()->Get().value(), "sk-second ✓");

  ASSERT_TRUE(store_->Remove().has_value());
  EXPECT_EQ(store_->Get().value(), std::nullopt);
  EXPECT_TRUE(Items().empty());
  EXPECT_TRUE(store_->Remove().has_value());  // already absent
}

// Splits a Config between two places: the shortcut goes to the JSON file and the key to the Secret
// Service. Load has to join them again.
TEST_F(SecretService, SaveAndLoadRoundTrip) {
  testing::TempDir tmp;
  // The framehold folder does not exist yet, so Save has to create it.
  const std::string path = tmp / "framehold/config.json";
  Config cfg{.APIKey = "sk-roundtrip-7", .Shortcut = "ctrl+shift+s"};
  ASSERT_TRUE(Save(cfg, path, *store_).has_value());
  // Comparing the whole file proves that the key was not written to it.
  EXPECT_EQ(testing::ReadAll(path), "{\n  \"shortcut\": \"ctrl+shift+s\"\n}\n");

  auto back = Load(path, *SystemSecretStore());
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->APIKey, "sk-roundtrip-7");
  EXPECT_EQ(back->Shortcut, "ctrl+shift+s");

  // A legacy key in the file moves into the Secret Service on the next save.
  testing::WriteAll(path, R"({"api_key": "sk-legacy", "shortcut": "f2"})");
  // With the stored item gone, the key that Load returns can only come from the file.
  ASSERT_TRUE(store_->Remove().has_value());
  auto legacy = Load(path, *store_);
  ASSERT_TRUE(legacy.has_value()) << legacy.error().Text();
  ASSERT_TRUE(Save(*legacy, path, *store_).has_value());
  EXPECT_EQ(store_->Get().value(), "sk-legacy");
  EXPECT_EQ(testing::ReadAll(path), "{\n  \"shortcut\": \"f2\"\n}\n");
}

}  // namespace
}  // namespace framehold::config
