// A strict reader of the text form of Valve's KeyValues, the format of
// Steam's libraryfolders.vdf and appmanifest_<appid>.acf:
//
//   "AppState"
//   {
//       "appid"   "440"
//       "name"    "Team Fortress 2"
//   }
//
// Keys and values are double-quoted strings (escapes \" \\ \n \t); a value is
// a string or a block in braces; "//" starts a comment to the end of the
// line. Anything else (an unquoted word, a key without a value, a brace
// that does not match, text after the last pair, a NUL byte) is an error with
// its line number, never a guess.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/common/error.h"

namespace framehold::steam {

struct VdfNode {
  // Declared here and defaulted in vdf.cpp: a node holds nodes, and defining
  // these where the type is still incomplete is more than clang accepts.
  VdfNode();
  VdfNode(const VdfNode&);
  VdfNode(VdfNode&&) noexcept;
  VdfNode& operator=(const VdfNode&);
  VdfNode& operator=(VdfNode&&) noexcept;
  ~VdfNode();

  std::string value;                                      // of a string
  std::vector<std::pair<std::string, VdfNode>> children;  // of a block
  bool block = false;

  // The first child with this key, compared without regard to ASCII case
  // (Steam writes "AppState" and "appstate" alike); null when none.
  const VdfNode* Find(std::string_view key) const;
  // The string value of Find(key), or "" when there is none or it is a block.
  std::string_view Text(std::string_view key) const;
};

// Parses a whole document; the result is a block holding its top-level pairs.
common::Result<VdfNode> ParseVdf(std::string_view text);

}  // namespace framehold::steam
