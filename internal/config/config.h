// The user's two settings: the API key, kept in the credential store, and the
// shortcut text, kept in $XDG_CONFIG_HOME/framehold/config.json.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.h"
#include "internal/config/secret_store.h"

namespace framehold::config {

// Which capture outcomes show as desktop notifications.
enum class Notify {
  Failures,  // "failures": a capture that failed every attempt (the default)
  All,       // "all": also every upload, in one notification updated in place
  None,      // "none": nothing
};

// "failures", "all", "none".
std::string_view NotifyText(Notify n);
std::optional<Notify> ParseNotify(std::string_view text);

struct Config {
  std::string APIKey{};    // never written to the file
  std::string Shortcut{};  // empty means "f11"
  // In the file only when they differ from these defaults.
  bool CaptureSound = true;                 // "capture_sound": the theme's screen-capture sound
  Notify Notifications = Notify::Failures;  // "notify"
  bool SteamNames = true;  // "steam_names": Steam games filed under their store names
  // "keep_unsent": captures that could not be uploaded are kept on disk and
  // sent later; off, nothing of a capture is ever written.
  bool KeepUnsent = false;
  std::int64_t OutboxMaxBytes = std::int64_t{1} << 30;  // "outbox_max_bytes"
  std::int64_t OutboxMaxEntries = 1000;                 // "outbox_max_entries"

  // Shortcut when it is not empty, else "f11"; untrimmed and unchecked.
  std::string ShortcutOrDefault() const;

  bool operator==(const Config&) const = default;
};

// The folder that holds config.json: $XDG_CONFIG_HOME/framehold when that is
// an absolute path, else $HOME/.config/framehold; fails with neither.
common::Result<std::string> ConfigDir();
common::Result<std::string> Path();

// Reads the file at Path() and the API key from the Secret Service. A missing
// file or a missing key item reads as empty; any other failure is an error.
common::Result<Config> Load();

// What Save does with the credential store's item when the key is empty:
// remove it (the user cleared the key), or leave it alone (the caller never
// had a key, e.g. it changes only the shortcut, and must not delete one that
// another program stored meanwhile).
enum class EmptyKey { Remove, Keep };

// Stores the API key in the Secret Service (an empty key: see EmptyKey),
// then replaces the file at Path() in one step. The key is never written to
// the file.
common::Status Save(const Config& cfg, EmptyKey empty = EmptyKey::Remove);

// The file alone, without asking the credential store: its settings, and in
// APIKey the "api_key" member of a file written before the key moved to the
// store (empty in any newer file). A missing file reads as empty.
common::Result<Config> LoadFile();
common::Result<Config> LoadFile(const std::string& path);

// A change of some of the file's settings; what it does to APIKey is ignored.
using Change = std::function<void(Config&)>;

// What Update does with an "api_key" member still in the file: move it into
// the credential store unless the store holds a key already (the file is
// rewritten without it), or drop it (the user cleared the key).
enum class OldKey { Move, Drop };

// Changes only what `change` changes: reads the file, applies the change and
// replaces the file in one step, all under the SettingsLock that every
// writer takes, so that a setting another program saved meanwhile is kept.
// The credential store is not touched, except to move an old "api_key"
// member (before the lock is taken). Returns the settings now in the file.
// A file that cannot be read is not replaced.
common::Result<Config> Update(const Change& change, OldKey old = OldKey::Move);
common::Result<Config> Update(const std::string& path, SecretStore& store, const Change& change,
                              OldKey old = OldKey::Move);

// The same two operations on a given file and credential store.
common::Result<Config> Load(const std::string& path, SecretStore& store);
common::Status Save(const Config& cfg, const std::string& path, SecretStore& store,
                    EmptyKey empty = EmptyKey::Remove);

}  // namespace framehold::config
