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
// keeps its permission bits; a new one gets `new_mode`.
//
// Symbolic links (a dotfile manager keeps config.json as a link into its
// repository): when `path` is a link, or a chain of links, saving writes
// through to the file at its end, with the temporary file beside that file
// and the rename in that file's folder, so every link stays a link and keeps
// pointing where it did. A relative link text counts from the link's own
// folder. A dangling link is saved through as well: the file it names is
// created (with `new_mode`) when its folder exists, and saving fails when it
// does not; folders are not created at a link's far end. A loop of links
// fails with "Too many levels of symbolic links".
common::Status ReplaceFile(const std::string& path, std::string_view data, mode_t new_mode);

}  // namespace framehold::config
