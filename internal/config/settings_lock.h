// The lock that every writer of config.json takes around its read, change and
// write (the tray, framehold-cli, a second copy of either), so that two saves
// never interleave and neither undoes the other's field.
#pragma once

#include <chrono>
#include <string>

#include "internal/common/error.h"
#include "internal/common/fd.h"

namespace framehold::config {

// An advisory lock (flock) on a file beside config.json, held while the
// object lives. Every holder keeps it only for a read and a local write, so a
// wait for it is short; one that lasts `patience` (a writer stopped by a
// debugger or SIGSTOP) fails instead of hanging.
class SettingsLock {
 public:
  static common::Result<SettingsLock> Take(const std::string& configPath,
                                           std::chrono::milliseconds patience);

 private:
  explicit SettingsLock(common::Fd fd) : fd_(std::move(fd)) {}
  common::Fd fd_;  // closing it releases the lock
};

// How long a writer waits for another one.
inline constexpr std::chrono::milliseconds kSettingsLockPatience = std::chrono::seconds(5);

}  // namespace framehold::config
