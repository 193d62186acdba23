// Capture times written into file names by Steam and by camera-style tools.
#pragma once

#include <optional>
#include <string_view>

#include "internal/common/timefmt.h"

namespace framehold::importer {

// The first date and time in a file name, read as local wall-clock time:
// "20240131235959_1" (Steam), "2024-01-31_23-59-59", "2024-01-31 23.59.59",
// "Screenshot from 2024-01-31 23-59-59", "IMG_20240131_235959",
// "Screenshot_20240131-235959"... The date is YYYYMMDD or YYYY?MM?DD with one
// of "-_." between, then one of "_- T" or nothing, then HHMMSS or HH?MM?SS
// with one of "-_.:" between. Digits must not run on at either end. Nothing
// when no valid date and time is there.
std::optional<common::ZonedTime> TimeFromName(std::string_view name);

}  // namespace framehold::importer
