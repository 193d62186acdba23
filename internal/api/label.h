// Path helpers of the upload: the file name announced for a path and the
// label that files of one folder share when no game name is known.
#pragma once

#include <string>
#include <string_view>

namespace framehold::api {

// The last element of path, after trailing slashes are removed; "." for an
// empty path and "/" for a path made only of slashes.
std::string BaseName(std::string_view path);

// The label id of the folder that holds filePath: SHA-256 of the directory
// text cleaned with common::CleanPath, first 8 bytes as 16 lower-case hex digits.
std::string gameLabelID(std::string_view filePath);

}  // namespace framehold::api
