// The desktop-independent part of the desktop's own shortcut entry: GNOME's
// accelerator text, the command it runs, and which desktop keeps it.
#include "internal/hotkey/desktop_shortcut.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "internal/common/desktop.h"
#include "internal/hotkey/trigger_xdg.h"
#include "internal/shell/gobject_ptr.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::hotkey {
namespace {

// Compares device and inode, so a symlink and its target count as the same file; a path that stat
// cannot resolve never matches.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::string GnomeAccelerator(std::span<const std::uint32_t> modifiers, std::uint32_t key) {
  const std::string_view keysym = KeysymName(key);
  if (keysym.empty()) return {};
  std::string out;
  constexpr std::pair<std::uint32_t, std::string_view> kOrder[] = {{shortcut::kCtrl, "<Control>"},
                                                                   {shortcut::kAlt, "<Alt>"},
                                                                   {shortcut::kShift, "<Shift>"},
                                                                   {shortcut::kCmd, "<Super>"}};
  // Modifiers come out in the table's order whatever the caller's: Shift then Ctrl still puts
  // Control first. A code that is not in the table is skipped, and a repeated one is written once.
  for (const auto& [code, name] : kOrder) {
    if (std::ranges::find(modifiers, code) != modifiers.end()) out += name;
  }
  out += keysym;
  return out;
}

std::string CaptureCommand() {
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  // readlink neither ends the text with a null nor reports truncation, so a result that fills the
  // buffer is taken as cut short.
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) return "framehold --capture";
  self.resize(static_cast<std::size_t>(n));
  // The program is looked for beside the running one: /opt/a/tool gives /opt/a/framehold.
  const std::string program = self.substr(0, self.rfind('/') + 1) + "framehold";
  shell::GCharPtr found(g_find_program_in_path("framehold"));
  if (found != nullptr && SameFile(found.get(), program)) return "framehold --capture";
  // Without an executable there, a whole path would start nothing, so the bare name is left for
  // the PATH to resolve.
  if (::access(program.c_str(), X_OK) != 0) return "framehold --capture";
  shell::GCharPtr quoted(g_shell_quote(program.c_str()));
  return std::string(quoted.get()) + " --capture";
}

std::shared_ptr<DesktopShortcut> DesktopShortcutHere() {
  if (!common::DesktopIs("GNOME")) return nullptr;
  return NewGnomeShortcut(CaptureCommand());
}

}  // namespace framehold::hotkey
