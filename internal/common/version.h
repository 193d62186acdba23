// The project's version, the one CMake's project() declares; the Debian
// package's version starts with the same text (debian/changelog).
#pragma once

#include <string_view>

namespace framehold::common {

// "MAJOR.MINOR.PATCH".
std::string_view Version();

}  // namespace framehold::common
