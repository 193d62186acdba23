/*
 * Turns KeyValues text into a tree of nodes by recursive descent. ParseVdf hands the text to a
 * parser whose Pairs fills one block and calls itself for a nested one, while Skip and String
 * advance the shared position. The first error ends the parse, so a caller gets either a whole
 * tree or a message with a line number.
 */
#include "internal/steam/vdf.h"

namespace framehold::steam {
namespace {

// Deeper nesting than Steam ever writes is refused rather than recursed into.
constexpr int kMaxDepth = 32;

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Views the text without copying it, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Fills one block. At depth 0 only the end of the text closes it; deeper down only '}' does, and
  // the caller has already consumed the '{'.
  common::Status Pairs(VdfNode& into, int depth) {
    into.block = true;
    for (;;) {
      if (auto st = Skip(); !st) return st;
      if (pos_ == s_.size()) {
        if (depth > 0) return Error("unexpected end inside a block");
        return {};
      }
      if (s_[pos_] == '}') {
        if (depth == 0) return Error("'}' without a block to close");
        ++pos_;
        return {};
      }
      std::string key;
      if (auto st = String(key); !st) return st;
      if (auto st = Skip(); !st) return st;
      if (pos_ == s_.size()) return Error("key without a value");
      VdfNode value;
      if (s_[pos_] == '{') {
        // Tested before recursing, to bound the stack: depth 30 may open one more block (31 < 32),
        // depth 31 may not.
        if (depth + 1 >= kMaxDepth) return Error("blocks nested too deep");
        ++pos_;
        if (auto st = Pairs(value, depth + 1); !st) return st;
      } else if (s_[pos_] == '"') {
        if (auto st = String(value.value); !st) return st;
      } else {
        return Error("expected a quoted value or '{'");
      }
      // Repeated keys are all kept in document order; Find then returns the first.
      into.children.emplace_back(std::move(key), std::move(value));
    }
  }

 private:
  common::Status Error(std::string_view what) const {
    int line = 1;
    // Counts the newlines before pos_, so with "a\nb" and pos_ at 2 the line is 2.
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    return common::Fail("line " + std::to_string(line) + ": " + std::string(what));
  }

  // White space and comments.
  common::Status Skip() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        // A single '/' falls through to the last branch and is left for the caller to reject.
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '\0') {
        return Error("NUL byte");
      } else {
        break;
      }
    }
    return {};
  }

  // Starts on the opening quote and ends just past the closing one, appending the unescaped text
  // to out.
  common::Status String(std::string& out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return Error("expected a quoted key");
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return Error("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return {};
      if (c == '\0') return Error("NUL byte");
      if (c == '\n') {
        --pos_;  // the line where the string broke
        return Error("line break inside a string");
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) return Error("unterminated string");
      // A lone backslash is not taken literally, so a Windows path must arrive as "C:\\Games".
      switch (s_[pos_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          return Error("unknown escape");
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

VdfNode::VdfNode() = default;
VdfNode::VdfNode(const VdfNode&) = default;
VdfNode::VdfNode(VdfNode&&) noexcept = default;
VdfNode& VdfNode::operator=(const VdfNode&) = default;
VdfNode& VdfNode::operator=(VdfNode&&) noexcept = default;
VdfNode::~VdfNode() = default;

// The pointer refers into children and is valid only while that vector is unchanged.
const VdfNode* VdfNode::Find(std::string_view key) const {
  for (const auto& [k, v] : children) {
    if (SameKey(k, key)) return &v;
  }
  return nullptr;
}

// The view borrows from the node. A missing key, a block and an empty string look alike here; Find
// tells them apart.
std::string_view VdfNode::Text(std::string_view key) const {
  const VdfNode* n = Find(key);
  return n != nullptr && !n->block ? std::string_view(n->value) : std::string_view();
}

common::Result<VdfNode> ParseVdf(std::string_view text) {
  // A byte-order mark is what some editors add; it is not content.
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  VdfNode root;
  Parser p(text);
  if (auto st = p.Pairs(root, 0); !st) return common::Fail(st.error());
  return root;
}

}  // namespace framehold::steam
