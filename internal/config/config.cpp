#include "internal/config/config.h"

#include <filesystem>

#include "internal/common/path.h"
#include "internal/config/config_dir.h"
#include "internal/config/file_format.h"
#include "internal/config/file_io.h"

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
  return "failures";
}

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

common::Result<Config> Load(const std::string& path, SecretStore& store) {
  auto text = ReadFileIfExists(path);
  if (!text) return std::unexpected(text.error());
  Config cfg;
  if (*text) {
    auto decoded = DecodeFile(**text, path);
    if (!decoded) return decoded;
    cfg = std::move(*decoded);
  }
  // The store's item wins over an "api_key" member of a file written before
  // the key moved to the store; without an item, that member is kept so the
  // next Save moves it.
  auto key = store.Get();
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
    if (auto removed = store.Remove(); !removed) return removed;
  }
  return ReplaceFile(path, EncodeFile(cfg), 0600);
}

}  // namespace framehold::config
