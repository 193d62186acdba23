// Lexical handling of slash-separated paths.
#pragma once

#include <string>
#include <string_view>

namespace framehold::common {

// Lexically cleaned path: runs of "/" collapse, "." elements go, ".." removes
// the element before it where there is one, ".." right under the root goes,
// leading ".." of a relative path stay, a trailing "/" goes (the root stays
// "/"), and an empty result is ".". Links are not resolved and nothing is
// made absolute.
std::string CleanPath(std::string_view path);

}  // namespace framehold::common
