// Error values for failed system calls.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::common {

// The text of an errno value; safe on any thread, unlike strerror.
std::string ErrnoText(int err);

// "<op> <path>: <errno text>", e.g. "open /a/b: No such file or directory".
Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace framehold::common
