/*
 * Takes an exclusive flock on a file beside the configuration file, polling until it is free or
 * the patience runs out, and hands the open descriptor to the SettingsLock.
 */
#include "internal/config/settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "internal/common/syserror.h"

namespace framehold::config {

common::Result<SettingsLock> SettingsLock::Take(const std::string& configPath,
                                                std::chrono::milliseconds patience) {
  // A separate file, because ReplaceFile renames a new file over the configuration, and a lock on
  // the old one would not stop a program that opens the new one.
  const std::string path = configPath + ".lock";
  common::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The lock file means nothing to the user; the folder that cannot be
  // written to does.
  if (fd.Get() < 0) {
    return std::unexpected(common::SysError(
        "write in", std::filesystem::path(configPath).parent_path().string(), errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(common::SysError("lock", path, errno));
    // Checked after a failed attempt, so zero patience still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return common::Fail("lock " + path + ": another program has held it for " +
                          std::to_string(patience.count() / 1000) +
                          " s (a framehold or framehold-cli that hangs?)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return SettingsLock(std::move(fd));
}

}  // namespace framehold::config
