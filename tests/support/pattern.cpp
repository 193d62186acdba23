/*
 * Both functions compile the pattern on each call, and std::regex throws std::regex_error if it is
 * malformed.
 */
#include "tests/support/pattern.h"

#include <regex>

namespace framehold::testutil {

bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

std::optional<std::vector<std::string>> Match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(pattern))) return std::nullopt;
  std::vector<std::string> groups;
  // A group that took no part becomes "": "(a)|(b)" on "b" gives "b", "", "b".
  for (const auto& g : m) groups.push_back(g.str());
  return groups;
}

}  // namespace framehold::testutil
