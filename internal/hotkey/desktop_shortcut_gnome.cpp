// GNOME's custom keyboard shortcuts, as Settings → Keyboard makes them: the
// media-keys plugin's list `custom-keybindings` holds the paths of entries of
// the relocatable schema `...media-keys.custom-keybinding` (name, command,
// binding). Framehold's entry has a path of its own, so that no other entry
// is ever read into or written over.
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/hotkey/desktop_shortcut.h"
#include "internal/shell/gobject_ptr.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::hotkey {
namespace {

using shell::GObjectPtr;

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kEntrySchema =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
// GSettings demands that the path begin and end with a slash. The same text is what the list
// holds, so changing it would orphan an entry already added.
constexpr const char* kEntryPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/framehold/";
constexpr const char* kName = "Framehold";

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};

// Settings of a schema that may not be installed: g_settings_new would
// abort the program for a missing one.
common::Result<GObjectPtr<GSettings>> Open(const char* schema, const char* path) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // TRUE also searches the parent sources, so a schema is found in whichever of the default schema
  // directories holds it.
  GSettingsSchema* found =
      source != nullptr ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
  if (found == nullptr) {
    return common::Fail(std::string("GNOME's keyboard settings are not installed (no schema ") +
                        schema + ")");
  }
  // The list's schema is opened with a null path, while the relocatable entry schema needs the
  // caller's. The settings object holds its own reference to the schema, so the looked-up one is
  // released right after.
  GObjectPtr<GSettings> settings(g_settings_new_full(found, nullptr, path));
  g_settings_schema_unref(found);
  return settings;
}

std::vector<std::string> List(GSettings* media) {
  std::unique_ptr<gchar*, StrvFree> raw(g_settings_get_strv(media, kListKey));
  std::vector<std::string> out;
  for (gchar** p = raw.get(); p != nullptr && *p != nullptr; ++p) out.emplace_back(*p);
  return out;
}

// The array borrows its strings from paths and needs the closing null. A key that is not writable,
// such as one locked by an administrator, gives the error.
common::Status SetList(GSettings* media, const std::vector<std::string>& paths) {
  std::vector<const gchar*> raw;
  for (const std::string& p : paths) raw.push_back(p.c_str());
  raw.push_back(nullptr);
  if (!g_settings_set_strv(media, kListKey, raw.data())) {
    return common::Fail("GNOME's list of custom shortcuts cannot be changed");
  }
  return {};
}

std::string Text(GSettings* s, const char* key) {
  shell::GCharPtr v(g_settings_get_string(s, key));
  return v ? std::string(v.get()) : std::string();
}

// Each call that touches the settings opens them afresh, so the only state here is the command.
// Add writes the entry and then lists its path, Remove goes the other way round, and Show reads
// back what is listed.
class GnomeShortcut final : public DesktopShortcut {
 public:
  explicit GnomeShortcut(std::string command) : command_(std::move(command)) {}

  std::string Desktop() const override { return "GNOME"; }

  common::Result<DesktopEntry> Show() override {
    auto media = Open(kListSchema, nullptr);
    if (!media) return common::Wrapped("desktop shortcut: ", media.error());
    auto entry = Open(kEntrySchema, kEntryPath);
    if (!entry) return common::Wrapped("desktop shortcut: ", entry.error());
    DesktopEntry out;
    // The list alone decides whether the entry exists; values left at the path without being
    // listed are not reported.
    for (const std::string& p : List(media->get())) out.added = out.added || p == kEntryPath;
    if (out.added) {
      out.binding = Text(entry->get(), "binding");
      out.command = Text(entry->get(), "command");
    }
    return out;
  }

  common::Status Add(std::string_view combination) override {
    auto parsed = shortcut::Parse(combination);
    if (!parsed) return common::Wrapped("desktop shortcut: ", parsed.error());
    // The key is translated before any settings are opened, so a combination GNOME cannot name
    // leaves the present entry as it was.
    const std::string accel = GnomeAccelerator(parsed->Modifiers, parsed->Key);
    if (accel.empty()) {
      return common::Fail("desktop shortcut: GNOME has no name for the key of " + parsed->Text);
    }
    auto media = Open(kListSchema, nullptr);
    if (!media) return common::Wrapped("desktop shortcut: ", media.error());
    auto entry = Open(kEntrySchema, kEntryPath);
    if (!entry) return common::Wrapped("desktop shortcut: ", entry.error());
    // The entry whole before the list names it, so that GNOME never binds
    // half of it.
    if (!g_settings_set_string(entry->get(), "name", kName) ||
        !g_settings_set_string(entry->get(), "command", command_.c_str()) ||
        !g_settings_set_string(entry->get(), "binding", accel.c_str())) {
      return common::Fail("desktop shortcut: GNOME's custom shortcut cannot be written");
    }
    std::vector<std::string> paths = List(media->get());
    // A path already listed is not added twice; the values written above are then the whole
    // change.
    if (std::ranges::find(paths, kEntryPath) == paths.end()) {
      paths.emplace_back(kEntryPath);
      if (auto st = SetList(media->get(), paths); !st)
        return common::Wrapped("desktop shortcut: ", st.error());
    }
    // GSettings writes are queued, so this waits for them to be handed over; a program that exits
    // straight after could lose them.
    g_settings_sync();
    return {};
  }

  common::Status Remove() override {
    auto media = Open(kListSchema, nullptr);
    if (!media) return common::Wrapped("desktop shortcut: ", media.error());
    auto entry = Open(kEntrySchema, kEntryPath);
    if (!entry) return common::Wrapped("desktop shortcut: ", entry.error());
    std::vector<std::string> paths = List(media->get());
    // The path leaves the list before the values are cleared, so that the list does not name an
    // entry that is half empty. Other paths keep their order.
    if (std::erase(paths, std::string(kEntryPath)) > 0) {
      if (auto st = SetList(media->get(), paths); !st)
        return common::Wrapped("desktop shortcut: ", st.error());
    }
    // Runs even when the path was not listed, which clears values left over from an Add that
    // failed at the list.
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry->get(), key);
    g_settings_sync();
    return {};
  }

 private:
  std::string command_;
};

}  // namespace

std::shared_ptr<DesktopShortcut> NewGnomeShortcut(std::string command) {
  return std::make_shared<GnomeShortcut>(std::move(command));
}

}  // namespace framehold::hotkey
