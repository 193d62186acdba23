// The file operations behind Load and Save. Error texts name the operation
// and the path, e.g. "open /home/u/.config/framehold/config.json: Permission
// denied".
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::config {

// The whole file, or nothing when it (or a folder above it) does not exist.
common::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);

// Creates the folder and every missing folder above it with `mode`; folders
// that exist keep theirs.
common::Status MakeDirs(const std::string& path, mode_t mode);

// Replaces the file with `data` in one step: writes a temporary file in the
// same folder, flushes it to disk and renames it over the target, so a reader
// sees the old text or the new text, never a truncated one. An existing file
// keeps its permission bits; a new one gets `new_mode`. A symbolic link is
// followed, so the file it points at is replaced and the link stays.
common::Status ReplaceFile(const std::string& path, std::string_view data, mode_t new_mode);

}  // namespace framehold::config
