#include "internal/api/json_scan.h"

namespace framehold::api {
namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that can continue a number or a literal (true, false, null), and any
// non-ASCII byte, so that a malformed scalar is handed to the decoder whole.
bool IsScalarByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '+' || c == '-' || c == '.';
}

}  // namespace

bool FirstValueScanner::Feed(std::string_view chunk) {
  static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
  for (char c : chunk) {
    switch (state_) {
      case State::kDone:
        return true;
      case State::kStart:
        if (bom_seen_ >= 0 && bom_seen_ < 3 && static_cast<unsigned char>(c) == kBom[bom_seen_]) {
          ++bom_seen_;
          continue;
        }
        bom_seen_ = -1;  // a byte-order mark only counts at the very start
        if (IsJsonSpace(c)) continue;
        if (c == '{' || c == '[') {
          depth_ = 1;
          state_ = State::kContainer;
        } else if (c == '"') {
          state_ = State::kString;
        } else if (IsScalarByte(c)) {
          state_ = State::kScalar;
        } else {
          state_ = State::kDone;  // not a value at all: the decoder reports it
        }
        break;
      case State::kContainer:
        if (c == '"') {
          state_ = State::kString;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if ((c == '}' || c == ']') && --depth_ == 0) {
          state_ = State::kDone;
        }
        break;
      case State::kString:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          state_ = depth_ == 0 ? State::kDone : State::kContainer;
        }
        break;
      case State::kScalar:
        if (!IsScalarByte(c)) state_ = State::kDone;
        break;
    }
  }
  return state_ == State::kDone;
}

}  // namespace framehold::api
