// Reads a file that another program left for this one and deletes it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/common/error.h"

namespace framehold::capture {

// Largest file taken: far above any picture of a desktop.
inline constexpr std::size_t kMaxTakenFile = 1u << 30;

// The bytes of the file at `path`, which is then removed. The file must be a
// regular file owned by `owner`, reached without following a symbolic link
// at its last step: the screenshot portal of wlroots desktops writes every
// picture to the same name in the world-writable /tmp, where another user
// could have put a link or a file of their own. It is read at once, through
// the descriptor that was checked, and removed only while that name still
// names the same file.
common::Result<std::vector<std::uint8_t>> TakeFile(const std::string& path, uid_t owner);

}  // namespace framehold::capture
