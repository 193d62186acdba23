// Finds where the first JSON value of a byte stream ends, so that a reply can
// stop being read once the one value the client decodes has arrived:
// whatever the service sends after it is never read.
#pragma once

#include <string_view>

namespace framehold::api {

// Structural scan only (nesting, strings, escapes): the decoder still checks
// the syntax. For malformed input it may stop early or late, which only
// changes the decoder's error wording, never a verdict on a valid value.
class FirstValueScanner {
 public:
  // Feeds the next bytes; true once the first value is complete.
  bool Feed(std::string_view chunk);
  bool Done() const { return state_ == State::kDone; }

 private:
  enum class State { kStart, kContainer, kString, kScalar, kDone };

  State state_ = State::kStart;
  int depth_ = 0;
  bool escaped_ = false;
  int bom_seen_ = 0;  // bytes of a leading UTF-8 byte-order mark, which the decoder skips
};

}  // namespace framehold::api
