// The Steam app a running process belongs to. Steam starts every game with
// SteamAppId (and SteamGameId) in its environment; launchers, wrappers and
// the game's own helper processes inherit it, so the nearest process up the
// parent chain that carries it names the game.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace framehold::steam {

// The app id (decimal digits, not "0") that pid or its nearest ancestor
// carries, SteamAppId before SteamGameId; "" when none does or /proc cannot
// tell (another user's process, a process that has gone).
std::string AppIdOfProcess(std::int64_t pid);
// The same under another /proc, for tests.
std::string AppIdOfProcess(std::int64_t pid, const std::string& procRoot);

// The store name of the Steam game that pid belongs to, from the manifests
// of this user's Steam libraries; "" when pid is no Steam game's or no
// library has its manifest.
std::string StoreNameOfProcess(std::int64_t pid);

// The app id of the one Steam game that processes of user uid run: the ids
// their own environments carry (SteamAppId, else SteamGameId), when all that
// carry one carry the same; "" when none does or two games do. A game's
// launcher, wrappers and helpers all carry its id, so they count as one.
std::string RunningAppId(const std::string& procRoot, uid_t uid);

// The store name of the one Steam game this user runs (RunningAppId under
// /proc), from the manifests of this user's Steam libraries; "" when there
// is not exactly one or no library has its manifest.
std::string StoreNameOfRunningGame();

}  // namespace framehold::steam
