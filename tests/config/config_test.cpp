// Load and Save against real files in a temporary folder, with the credential
// store in memory. The Secret Service itself is covered in
// secret_store_test.cpp.
#include "internal/config/config.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/config/test_support.h"

namespace framehold::config {
namespace {

using testing::Mode;
using testing::ReadAll;
using testing::WriteAll;

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);
    dir_ = tmp_ / "a/framehold";
    path_ = dir_ + "/config.json";
  }
  void TearDown() override { ::umask(old_umask_); }

  void WriteFile(std::string_view text) {
    std::filesystem::create_directories(dir_);
    WriteAll(path_, text);
  }

  testing::TempDir tmp_;
  testing::MemorySecretStore store_;
  std::string dir_;
  std::string path_;
  mode_t old_umask_ = 0;
};

TEST_F(ConfigFile, FirstRunNeedsNoSetUp) {
  auto cfg = Load(path_, store_);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Text();
  EXPECT_EQ(cfg->APIKey, "");
  EXPECT_EQ(cfg->Shortcut, "");
  EXPECT_EQ(cfg->ShortcutOrDefault(), "f11");

  ASSERT_TRUE(Save(*cfg, path_, store_).has_value());
  EXPECT_EQ(Mode(tmp_ / "a"), 0700u);
  EXPECT_EQ(Mode(dir_), 0700u);
  EXPECT_EQ(Mode(path_), 0600u);
  EXPECT_EQ(ReadAll(path_), "{}\n");
  EXPECT_FALSE(store_.item.has_value());
}

TEST_F(ConfigFile, RoundTripKeepsTheKeyOutOfTheFile) {
  Config cfg{.APIKey = "sk-live-42", .Shortcut = "ctrl+<&>"};
  ASSERT_TRUE(Save(cfg, path_, store_).has_value());
  EXPECT_EQ(store_.item, "sk-live-42");
  EXPECT_EQ(ReadAll(path_), "{\n  \"shortcut\": \"ctrl+\\u003c\\u0026\\u003e\"\n}\n");

  auto back = Load(path_, store_);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->APIKey, "sk-live-42");
  EXPECT_EQ(back->Shortcut, "ctrl+<&>");

  // An empty key removes the item; the shortcut stays.
  back->APIKey.clear();
  ASSERT_TRUE(Save(*back, path_, store_).has_value());
  EXPECT_FALSE(store_.item.has_value());
  EXPECT_EQ(Load(path_, store_)->Shortcut, "ctrl+<&>");
  // Removing an absent item is no error.
  EXPECT_TRUE(Save(Config{}, path_, store_).has_value());
}

TEST_F(ConfigFile, LegacyKeyMovesToTheStore) {
  WriteFile(R"({"api_key": "old-key", "shortcut": "alt+q", "theme": "dark"})");
  auto cfg = Load(path_, store_);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Text();
  EXPECT_EQ(cfg->APIKey, "old-key");
  EXPECT_EQ(cfg->Shortcut, "alt+q");

  ASSERT_TRUE(Save(*cfg, path_, store_).has_value());
  EXPECT_EQ(store_.item, "old-key");
  EXPECT_EQ(ReadAll(path_), "{\n  \"shortcut\": \"alt+q\"\n}\n");  // unknown member gone too
}

TEST_F(ConfigFile, StoreItemWinsOverFileMember) {
  WriteFile(R"({"api_key": "file-key"})");
  store_.item = "store-key";
  EXPECT_EQ(Load(path_, store_)->APIKey, "store-key");
}

TEST_F(ConfigFile, DamagedFilesFailToLoad) {
  for (std::string text : {"", "  \n", "not json", "[1]", R"({"shortcut": 1})", "{\"shortcut\""}) {
    SCOPED_TRACE(text);
    WriteFile(text);
    auto cfg = Load(path_, store_);
    ASSERT_FALSE(cfg.has_value());
    EXPECT_NE(cfg.error().Text().find(path_), std::string::npos) << cfg.error().Text();
  }
  // The next save replaces the damaged file.
  ASSERT_TRUE(Save(Config{.APIKey = "", .Shortcut = "f2"}, path_, store_).has_value());
  EXPECT_EQ(Load(path_, store_)->Shortcut, "f2");
}

TEST_F(ConfigFile, OpenErrorsOtherThanMissingAreReported) {
  std::filesystem::create_directories(tmp_ / "a");
  WriteAll(dir_, "a file where the folder should be");
  auto cfg = Load(path_, store_);
  ASSERT_FALSE(cfg.has_value());
  EXPECT_EQ(cfg.error().Text(), "open " + path_ + ": Not a directory");
  auto saved = Save(Config{}, path_, store_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().Text().find(dir_), std::string::npos) << saved.error().Text();
}

TEST_F(ConfigFile, ExistingModesAreKept) {
  std::filesystem::create_directories(dir_);
  ::chmod(dir_.c_str(), 0755);
  WriteFile("{}\n");
  ::chmod(path_.c_str(), 0640);
  ASSERT_TRUE(Save(Config{.APIKey = "", .Shortcut = "f3"}, path_, store_).has_value());
  EXPECT_EQ(Mode(dir_), 0755u);
  EXPECT_EQ(Mode(path_), 0640u);
  EXPECT_EQ(ReadAll(path_), "{\n  \"shortcut\": \"f3\"\n}\n");
}

TEST_F(ConfigFile, StoreFailureLeavesTheFileAlone) {
  WriteFile("{\"shortcut\": \"f4\"}");
  store_.fail = true;
  EXPECT_FALSE(Load(path_, store_).has_value());
  EXPECT_FALSE(Save(Config{.APIKey = "k", .Shortcut = "f5"}, path_, store_).has_value());
  EXPECT_FALSE(Save(Config{.APIKey = "", .Shortcut = "f5"}, path_, store_).has_value());
  EXPECT_EQ(ReadAll(path_), "{\"shortcut\": \"f4\"}");
}

// A caller that never had a key (it only changes the shortcut) leaves the
// item alone, whoever stored it.
TEST_F(ConfigFile, AnEmptyKeyKeptLeavesTheItem) {
  store_.item = "stored-elsewhere";
  ASSERT_TRUE(
      Save(Config{.APIKey = "", .Shortcut = "f5"}, path_, store_, EmptyKey::Keep).has_value());
  EXPECT_EQ(store_.item, "stored-elsewhere");
  EXPECT_EQ(Load(path_, store_)->Shortcut, "f5");
}

// A folder that cannot be written to is named, not the temporary file that
// could not be made in it. (sysfs refuses new files even to root.)
TEST_F(ConfigFile, AnUnwritableFolderIsNamed) {
  auto result = Save(Config{.APIKey = "", .Shortcut = "f5"}, "/sys/kernel/config.json", store_);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().Text().starts_with("write in /sys/kernel: ")) << result.error().Text();
}

// A write that fails part-way (here: the file size limit, as a full disk
// would) leaves the old file whole and no temporary file behind.
TEST_F(ConfigFile, FailedWriteKeepsTheOldFile) {
  const std::string old_text = "{\n  \"shortcut\": \"ctrl+alt+shift+cmd+f12\"\n}\n";
  WriteFile(old_text);
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tiny = saved;
  tiny.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto result = Save(Config{.APIKey = "", .Shortcut = "shift+f1"}, path_, store_);
  ::setrlimit(RLIMIT_FSIZE, &saved);

  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().Text().starts_with("write ")) << result.error().Text();
  EXPECT_EQ(ReadAll(path_), old_text);
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "config.json" || name == "config.json.lock") << name;
  }
}

// Dotfile managers keep config.json as a link into their repository: saving
// writes the file at the link's far end, in that file's folder, and every
// link stays as it was.
TEST_F(ConfigFile, SavingThroughSymbolicLinks) {
  struct Case {
    const char* name;
    // Links to make, (link path, link text), relative to the temporary folder;
    // the first one is config.json itself.
    std::vector<std::pair<std::string, std::string>> links;
    std::string target;  // relative to the temporary folder
    bool target_exists;
    bool ok;
  };
  const std::string abs = tmp_.path() + "/";
  const Case cases[] = {
      {"absolute link into another folder",
       {{"a/framehold/config.json", abs + "dotfiles/framehold.json"}},
       "dotfiles/framehold.json",
       true,
       true},
      {"relative link",
       {{"a/framehold/config.json", "../../dotfiles/framehold.json"}},
       "dotfiles/framehold.json",
       true,
       true},
      {"link in the same folder",
       {{"a/framehold/config.json", "real.json"}},
       "a/framehold/real.json",
       true,
       true},
      {"chain of links, relative then absolute",
       {{"a/framehold/config.json", "../../links/one"},
        {"links/one", "two"},
        {"links/two", abs + "dotfiles/framehold.json"}},
       "dotfiles/framehold.json",
       true,
       true},
      {"dangling link creates its target",
       {{"a/framehold/config.json", "../../dotfiles/new.json"}},
       "dotfiles/new.json",
       false,
       true},
      {"dangling link into a missing folder fails",
       {{"a/framehold/config.json", "../../missing/new.json"}},
       "missing/new.json",
       false,
       false},
      {"loop fails",
       {{"a/framehold/config.json", "../../links/one"}, {"links/one", "two"}, {"links/two", "one"}},
       "",
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    const std::string root = tmp.path() + "/";
    for (const char* dir : {"a/framehold", "dotfiles", "links"}) {
      std::filesystem::create_directories(root + dir);
    }
    for (const auto& [link, text] : c.links) {
      std::string link_text = text;
      if (link_text.starts_with(abs)) link_text = root + link_text.substr(abs.size());
      std::filesystem::create_symlink(link_text, root + link);
    }
    if (c.target_exists) {
      WriteAll(root + c.target, "{}\n");
      ASSERT_EQ(::chmod((root + c.target).c_str(), 0640), 0);
    }
    const std::string path = root + "a/framehold/config.json";
    auto saved = Save(Config{.APIKey = "", .Shortcut = "f6"}, path, store_);
    EXPECT_EQ(saved.has_value(), c.ok) << (saved ? "" : saved.error().Text());

    for (const auto& [link, text] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(root + link)) << link;
    }
    if (c.ok) {
      EXPECT_EQ(ReadAll(root + c.target), "{\n  \"shortcut\": \"f6\"\n}\n");
      EXPECT_EQ(Mode(root + c.target), c.target_exists ? 0640u : 0600u);
      auto loaded = Load(path, store_);
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(loaded->Shortcut, "f6");
    }
    // No temporary file is left anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".config.json.")) << entry.path();
    }
  }
}

TEST(ShortcutOrDefault, OnlyEmptyMeansDefault) {
  EXPECT_EQ(Config{}.ShortcutOrDefault(), "f11");
  EXPECT_EQ((Config{.APIKey = "", .Shortcut = "  "}.ShortcutOrDefault()), "  ");
  EXPECT_EQ((Config{.APIKey = "", .Shortcut = "ctrl+s"}.ShortcutOrDefault()), "ctrl+s");
}

// Environment-dependent entry points; each test runs in its own process
// under ctest, and the variables are restored for a run of the whole binary.
class ProcessEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProcessEnvironment, NoHomeFailsEverything) {
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    if (home) {
      ::setenv("HOME", home, 1);
    } else {
      ::unsetenv("HOME");
    }
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(ConfigDir().has_value());
    EXPECT_FALSE(Path().has_value());
    EXPECT_FALSE(Load().has_value());
    EXPECT_FALSE(Save(Config{}).has_value());
  }
}

TEST_F(ProcessEnvironment, PathUnderXdgConfigHome) {
  ::setenv("HOME", "/home/someone/", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Path().value(), "/home/someone/.config/framehold/config.json");
  ::setenv("XDG_CONFIG_HOME", "/srv/cfg//", 1);
  EXPECT_EQ(ConfigDir().value(), "/srv/cfg/framehold");
  EXPECT_EQ(Path().value(), "/srv/cfg/framehold/config.json");
}

}  // namespace
}  // namespace framehold::config
