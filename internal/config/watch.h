// Word that the stored settings changed under a running program: another
// program (framehold-cli, an editor) wrote config.json, or the credential
// store's items changed (a key saved or removed elsewhere, the store itself
// restarted).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace framehold::config {

class Watch {
 public:
  virtual ~Watch() = default;  // no callback runs once it has returned
};

// Watches the file at `path` (which need not exist yet, nor its folder) and
// the Secret Service on the session bus, on a thread of its own; the
// callbacks run there, possibly several times for one change, and must
// return quickly. Without a session bus only the file is watched.
std::unique_ptr<Watch> WatchSettings(const std::string& path, std::function<void()> fileChanged,
                                     std::function<void()> keyChanged);

}  // namespace framehold::config
