// Regular-expression checks for tests, compiled in one file: <regex> costs
// every file that includes it several seconds of build time.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace framehold::testutil {

// Whether the whole of `text` matches `pattern` (ECMAScript syntax).
bool Matches(const std::string& text, const std::string& pattern);

// The whole match and its groups ([0] the whole text), or nullopt when the
// whole of `text` does not match.
std::optional<std::vector<std::string>> Match(const std::string& text, const std::string& pattern);

}  // namespace framehold::testutil
