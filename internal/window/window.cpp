/*
 * Reduces the platform's window list to one record and turns that record into a game name.
 * Frontmost() passes the list through activeWindow(). Name() starts from a copy of such a record,
 * lets the session's namer replace title, application and process for a native Wayland window,
 * then tries one source of the game's name after another while the name is still empty.
 */
#include <cmath>
#include <limits>

#include "internal/common/text.h"
#include "internal/steam/process.h"
#include "internal/window/wayland_name.h"
#include "internal/window/window_list.h"

namespace framehold::window {
namespace {

// Truncation toward zero with the ends of the 32-bit range as limits.
std::int32_t ToInt32(double v) {
  // NaN compares false with both limits and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (v <= lo) return std::numeric_limits<std::int32_t>::min();
  if (v >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::string Cut(const std::optional<std::string>& s) {
  if (!s) return {};
  return std::string(common::CutUtf8(*s, kMaxText));
}

}  // namespace

std::optional<Active> activeWindow(std::span<const Entry> entries) {
  for (const Entry& e : entries) {
    if (!e.Layer || *e.Layer != 0) continue;
    Active a;
    a.App = Cut(e.OwnerName);
    a.Title = Cut(e.Name);
    if (e.Bounds) {
      // An origin of -10 and a width of 5 give -7.5, stored as -7.
      a.X = ToInt32(e.Bounds->X + e.Bounds->Width * 0.5);
      a.Y = ToInt32(e.Bounds->Y + e.Bounds->Height * 0.5);
    }
    a.Pid = e.Pid.value_or(0);
    a.Wayland = e.Wayland;
    return a;
  }
  return std::nullopt;
}

std::string clean(std::string_view text) {
  std::string_view t = common::TrimSpace(text);
  if (t.empty()) return {};
  // The order decides, not the position: an en dash is looked for only when
  // no em dash occurs, and so on.
  static constexpr std::string_view kSeparators[] = {" \u2014 ", " \u2013 ", " - ", " | "};
  // "A - B — C" becomes "A - B": the em dash is tried first although the hyphen stands further
  // left.
  for (std::string_view sep : kSeparators) {
    std::size_t at = t.find(sep);
    if (at != std::string_view::npos && at >= 1) {
      return std::string(common::TrimSpace(t.substr(0, at)));
    }
  }
  return std::string(t);
}

std::string Active::Game() const {
  std::string g = clean(Title);
  if (!g.empty()) return g;
  return clean(App);
}

Naming Name(const Active& active, bool steamNames) {
  Naming out{active, {}};
  if (active.Wayland) {
    if (std::unique_ptr<Namer> namer = SessionNamer()) {
      if (std::optional<Focused> f = namer->Focus()) {
        out.window.Title = Cut(f->title);
        out.window.App = Cut(f->app);
        out.window.Pid = f->pid;
      }
    }
  }
  // Runs after the Wayland step, so the process the desktop reported is the one looked up.
  if (steamNames && out.window.Pid > 0) out.game = steam::StoreNameOfProcess(out.window.Pid);
  if (out.game.empty()) out.game = out.window.Game();
  // Reached only when title and application name both clean to nothing.
  if (out.game.empty() && active.Wayland && steamNames) out.game = steam::StoreNameOfRunningGame();
  return out;
}

std::string GameName(const Active& active, bool steamNames) {
  return Name(active, steamNames).game;
}

Active Frontmost() {
  std::vector<Entry> list = windowList();
  return activeWindow(list).value_or(Active{});
}

}  // namespace framehold::window
