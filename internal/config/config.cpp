/*
 * Joins the settings file and the credential store into one Config. The overloads without a path
 * find the file through Path() and, where a key is involved, use the system's store; the overloads
 * with a path do the work. Both writers deal with the store first and take the SettingsLock only
 * for the file, so a store that fails leaves the file unchanged. Save writes the whole Config it
 * is given, while Update reads the file again under the lock and changes only part of it.
 */
#include "internal/config/config.h"

#include <filesystem>

#include "internal/common/path.h"
#include "internal/config/config_dir.h"
#include "internal/config/file_format.h"
#include "internal/config/file_io.h"
#include "internal/config/settings_lock.h"

namespace framehold::config {

std::string_view NotifyText(Notify n) {
  switch (n) {
    case Notify::All:
      return "all";
    case Notify::None:
      return "none";
    case Notify::Failures:
      break;
  }
  // Failures leaves the switch to land here, so a value outside the enum also reads as the
  // default.
  return "failures";
}

// Compares with NotifyText, so the spellings live in one place; a new Notify value must also join
// this list. The match is exact: "All" gives nullopt.
std::optional<Notify> ParseNotify(std::string_view text) {
  for (Notify n : {Notify::Failures, Notify::All, Notify::None}) {
    if (text == NotifyText(n)) return n;
  }
  return std::nullopt;
}

std::string Config::ShortcutOrDefault() const { return Shortcut.empty() ? "f11" : Shortcut; }

common::Result<std::string> ConfigDir() { return ConfigDirIn(Environment::FromProcess()); }

common::Result<std::string> Path() {
  auto dir = ConfigDir();
  if (!dir) return dir;
  return common::CleanPath(*dir + "/config.json");
}

common::Result<Config> Load() {
  auto path = Path();
  if (!path) return std::unexpected(path.error());
  return Load(*path, *SystemSecretStore());
}

common::Status Save(const Config& cfg, EmptyKey empty) {
  auto path = Path();
  if (!path) return std::unexpected(path.error());
  return Save(cfg, *path, *SystemSecretStore(), empty);
}

common::Result<Config> LoadFile() {
  auto path = Path();
  if (!path) return std::unexpected(path.error());
  return LoadFile(*path);
}

// Three outcomes: a read error is passed on, a missing file gives the defaults, and text goes to
// the decoder.
common::Result<Config> LoadFile(const std::string& path) {
  auto text = ReadFileIfExists(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return Config{};
  return DecodeFile(**text, path);
}

common::Result<Config> Update(const Change& change, OldKey old) {
  auto path = Path();
  if (!path) return std::unexpected(path.error());
  return Update(*path, *SystemSecretStore(), change, old);
}

common::Result<Config> Update(const std::string& path, SecretStore& store, const Change& change,
                              OldKey old) {
  // A bare file name has an empty parent, and then there is no folder to make.
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty()) {
    if (auto made = MakeDirs(dir, 0700); !made) return std::unexpected(made.error());
  }
  // An old key in the file goes to the store first, outside the lock: the
  // store is another process, and no lock is held while it answers.
  if (old == OldKey::Move) {
    auto before = LoadFile(path);
    if (!before) return before;
    if (!before->APIKey.empty()) {
      auto item = store.Get();
      if (!item) return std::unexpected(item.error());
      // A key already in the store is kept, and the one in the file is given up when the file is
      // rewritten below.
      if (!*item) {
        if (auto stored = store.Set(before->APIKey); !stored) {
          return std::unexpected(stored.error());
        }
      }
    }
  }
  auto lock = SettingsLock::Take(path, kSettingsLockPatience);
  if (!lock) return std::unexpected(lock.error());
  // Read afresh even after the read above: that one ran without the lock, and another program may
  // have saved since.
  auto cfg = LoadFile(path);
  if (!cfg) return cfg;
  change(*cfg);
  // Cleared after the change, so neither an old member nor a key set by `change` gets as far as
  // the encoder or the caller.
  cfg->APIKey.clear();
  if (auto written = ReplaceFile(path, EncodeFile(*cfg), 0600); !written) {
    return std::unexpected(written.error());
  }
  return cfg;
}

common::Result<Config> Load(const std::string& path, SecretStore& store) {
  auto file = LoadFile(path);
  if (!file) return file;
  Config cfg = std::move(*file);
  // The store's item wins over an "api_key" member of a file written before
  // the key moved to the store; without an item, that member is kept so the
  // next Save moves it.
  auto key = store.Get();
  // A store that cannot answer fails the whole load, so a caller does not mistake it for a user
  // without a key.
  if (!key) return std::unexpected(key.error());
  if (*key) cfg.APIKey = std::move(**key);
  return cfg;
}

common::Status Save(const Config& cfg, const std::string& path, SecretStore& store,
                    EmptyKey empty) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty()) {
    if (auto made = MakeDirs(dir, 0700); !made) return made;
  }
  // The key goes first: when the store fails, the file is left as it was.
  if (!cfg.APIKey.empty()) {
    if (auto stored = store.Set(cfg.APIKey); !stored) return stored;
  } else if (empty == EmptyKey::Remove) {
    // With EmptyKey::Keep and no key, neither branch runs and the store is not contacted.
    if (auto removed = store.Remove(); !removed) return removed;
  }
  auto lock = SettingsLock::Take(path, kSettingsLockPatience);
  if (!lock) return std::unexpected(lock.error());
  // The file is not read first, so settings another program saved since cfg was loaded are
  // overwritten; Update is the call that keeps them.
  return ReplaceFile(path, EncodeFile(cfg), 0600);
}

}  // namespace framehold::config
