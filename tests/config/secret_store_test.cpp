// The API key in a real Secret Service (gnome-keyring, started by
// scripts/with-session.sh). These tests change the session's keyring item, so
// they only run inside that throwaway session, never against a developer's
// own keyring.
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/config/config.h"
#include "internal/config/secret_store.h"
#include "tests/config/test_support.h"

namespace framehold::config {
namespace {

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* session = std::getenv("FRAMEHOLD_IN_SESSION");
    if (bus == nullptr || session == nullptr || std::string_view(session) != "1") {
      GTEST_SKIP() << "needs the Secret Service of scripts/with-session.sh";
    }
    store_ = SystemSecretStore();
    ASSERT_TRUE(store_->Remove().has_value());
  }
  void TearDown() override {
    if (store_) (void)store_->Remove();
  }

  // The labels of every item that carries Framehold's attributes.
  std::vector<std::string> Items() {
    static const SecretSchema schema = [] {
      SecretSchema s{};
      s.name = "org.framehold.ApiKey";
      s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
      return s;
    }();
    GHashTable* attrs = secret_attributes_build(&schema, "application", "framehold", nullptr);
    GError* err = nullptr;
    GList* found = secret_password_searchv_sync(&schema, attrs, SECRET_SEARCH_ALL, nullptr, &err);
    g_hash_table_unref(attrs);
    std::vector<std::string> labels;
    EXPECT_EQ(err, nullptr) << (err ? err->message : "");
    if (err) g_error_free(err);
    for (GList* l = found; l != nullptr; l = l->next) {
      labels.emplace_back(secret_retrievable_get_label(SECRET_RETRIEVABLE(l->data)));
    }
    g_list_free_full(found, g_object_unref);
    return labels;
  }

  std::unique_ptr<SecretStore> store_;
};

TEST_F(SecretService, OneItemIsCreatedReplacedAndRemoved) {
  EXPECT_EQ(store_->Get().value(), std::nullopt);
  ASSERT_TRUE(store_->Set("sk-first").has_value());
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

TEST_F(SecretService, SaveAndLoadRoundTrip) {
  testing::TempDir tmp;
  const std::string path = tmp / "framehold/config.json";
  Config cfg{.APIKey = "sk-roundtrip-7", .Shortcut = "ctrl+shift+s"};
  ASSERT_TRUE(Save(cfg, path, *store_).has_value());
  EXPECT_EQ(testing::ReadAll(path), "{\n  \"shortcut\": \"ctrl+shift+s\"\n}\n");

  auto back = Load(path, *SystemSecretStore());
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->APIKey, "sk-roundtrip-7");
  EXPECT_EQ(back->Shortcut, "ctrl+shift+s");

  // A legacy key in the file moves into the Secret Service on the next save.
  testing::WriteAll(path, R"({"api_key": "sk-legacy", "shortcut": "f2"})");
  ASSERT_TRUE(store_->Remove().has_value());
  auto legacy = Load(path, *store_);
  ASSERT_TRUE(legacy.has_value()) << legacy.error().Text();
  ASSERT_TRUE(Save(*legacy, path, *store_).has_value());
  EXPECT_EQ(store_->Get().value(), "sk-legacy");
  EXPECT_EQ(testing::ReadAll(path), "{\n  \"shortcut\": \"f2\"\n}\n");
}

}  // namespace
}  // namespace framehold::config
