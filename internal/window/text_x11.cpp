#include "internal/window/text_x11.h"

#include <iconv.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

#include "internal/common/text.h"

namespace framehold::window {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCsi = 0x9B;  // the 8-bit form of ESC [

void AppendUtf8Checked(std::string& out, std::string_view s) {
  while (!s.empty()) {
    const common::Rune r = common::DecodeRune(s);
    if (r.valid) {
      out.append(s.substr(0, r.size));
    } else {
      common::AppendUtf8(out, kReplacement);
    }
    s.remove_prefix(r.size);
  }
}

void AppendLatin1(std::string& out, std::string_view s) {
  for (char ch : s) common::AppendUtf8(out, static_cast<unsigned char>(ch));
}

// What one half (left: 0x21-0x7E, right: 0xA0-0xFF) of the code table holds.
struct Graphic {
  enum Set { kAscii, kLatin1Right, kOther } set;
  std::size_t width;  // bytes per character
  // For kOther: the iconv name of an encoding that holds the set with its
  // bytes in the right half (ISO 8859 parts, EUC), or null when unknown.
  const char* charset = nullptr;
};

// Bytes per character of a multi-byte set with final byte f (ISO 2022).
std::size_t MultiByteWidth(unsigned char f) {
  if (f >= 0x70) return 4;
  if (f >= 0x60) return 3;
  return 2;
}

// 96-character sets by their final byte: the right halves of ISO 8859.
const char* NinetySixSet(unsigned char f) {
  switch (f) {
    case 'B':
      return "ISO-8859-2";
    case 'C':
      return "ISO-8859-3";
    case 'D':
      return "ISO-8859-4";
    case 'F':
      return "ISO-8859-7";
    case 'G':
      return "ISO-8859-6";
    case 'H':
      return "ISO-8859-8";
    case 'L':
      return "ISO-8859-5";
    case 'M':
      return "ISO-8859-9";
    case 'T':
      return "TIS-620";
    case 'V':
      return "ISO-8859-10";
    case 'Y':
      return "ISO-8859-13";
    case '_':
      return "ISO-8859-14";
    case 'b':
      return "ISO-8859-15";
    case 'f':
      return "ISO-8859-16";
    default:
      return nullptr;
  }
}

// 94x94 sets by their final byte, as the EUC encodings hold them.
const char* DoubleByteSet(unsigned char f) {
  switch (f) {
    case 'A':
      return "EUC-CN";  // GB 2312
    case 'B':
      return "EUC-JP";  // JIS X 0208
    case 'C':
      return "EUC-KR";  // KS C 5601
    default:
      return nullptr;
  }
}

// One converter to UTF-8; a failed open converts nothing.
class Converter {
 public:
  explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Appends the one character in `in`; false when it is not one.
  bool Append(std::string& out, std::string in) {
    if (!ok()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* src = in.data();
    std::size_t src_left = in.size();
    char* dst = buf;
    std::size_t dst_left = sizeof buf;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
        src_left != 0 || dst == buf) {
      return false;
    }
    out.append(buf, static_cast<std::size_t>(dst - buf));
    return true;
  }

 private:
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

bool IsIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }

class CompoundText {
 public:
  explicit CompoundText(std::string_view s) : s_(s) {}

  std::string Decode() {
    while (i_ < s_.size()) {
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == kEsc) {
        Escape();
      } else if (b == kCsi) {
        SkipControlSequence(i_ + 1);
      } else if (b < 0x20) {
        // Tab and newline are the controls the format allows; the others
        // pass as they would in a STRING (WM_CLASS keeps its NULs).
        out_.push_back(static_cast<char>(b));
        ++i_;
      } else if (b == 0x20) {
        out_.push_back(' ');
        ++i_;
      } else if (b == 0x7F || (b >= 0x80 && b < 0xA0)) {
        Replace();
        ++i_;
      } else {
        Character(b < 0x80 ? gl_ : gr_);
      }
    }
    return std::move(out_);
  }

 private:
  void Replace() { common::AppendUtf8(out_, kReplacement); }

  void Character(const Graphic& g) {
    const auto b = static_cast<unsigned char>(s_[i_]);
    switch (g.set) {
      case Graphic::kAscii:
        out_.push_back(static_cast<char>(b));
        ++i_;
        return;
      case Graphic::kLatin1Right:
        common::AppendUtf8(out_, b);
        ++i_;
        return;
      case Graphic::kOther:
        // One character of another set: its bytes all lie in the same
        // half, and the converter takes them in the right half.
        std::string ch(1, static_cast<char>(b | 0x80));
        ++i_;
        while (ch.size() < g.width && i_ < s_.size() &&
               (static_cast<unsigned char>(s_[i_]) & 0x80) == (b & 0x80) &&
               (static_cast<unsigned char>(s_[i_]) & 0x7F) > 0x20) {
          ch.push_back(static_cast<char>(s_[i_] | '\x80'));
          ++i_;
        }
        if (g.charset == nullptr || ch.size() < g.width ||
            !ConverterFor(g.charset).Append(out_, std::move(ch))) {
          Replace();
        }
        return;
    }
  }

  // CSI parameters, intermediates and final byte: the direction marks.
  void SkipControlSequence(std::size_t j) {
    while (j < s_.size() && static_cast<unsigned char>(s_[j]) >= 0x20 &&
           static_cast<unsigned char>(s_[j]) < 0x40) {
      ++j;
    }
    i_ = j < s_.size() ? j + 1 : j;
  }

  void Escape() {
    const std::size_t start = i_ + 1;
    if (start < s_.size() && s_[start] == '[') {
      SkipControlSequence(start + 1);
      return;
    }
    std::size_t j = start;
    while (j < s_.size() && IsIntermediate(static_cast<unsigned char>(s_[j]))) ++j;
    if (j >= s_.size() || static_cast<unsigned char>(s_[j]) < 0x30 ||
        static_cast<unsigned char>(s_[j]) > 0x7E) {
      // A broken sequence: the ESC stands for what was lost.
      Replace();
      ++i_;
      return;
    }
    const std::string_view inter = s_.substr(start, j - start);
    const auto f = static_cast<unsigned char>(s_[j]);
    i_ = j + 1;
    if (inter == "(") {
      gl_ = f == 'B' ? Graphic{Graphic::kAscii, 1} : Graphic{Graphic::kOther, 1};
    } else if (inter == ")") {
      // JIS X 0201 katakana sit in Shift JIS's right half as they are.
      gr_ = {Graphic::kOther, 1, f == 'I' ? "SHIFT_JIS" : nullptr};
    } else if (inter == "-") {
      gr_ = f == 'A' ? Graphic{Graphic::kLatin1Right, 1}
                     : Graphic{Graphic::kOther, 1, NinetySixSet(f)};
    } else if (inter == "$(" || inter == "$") {
      gl_ = {Graphic::kOther, MultiByteWidth(f), DoubleByteSet(f)};
    } else if (inter == "$)") {
      gr_ = {Graphic::kOther, MultiByteWidth(f), DoubleByteSet(f)};
    } else if (inter == "%" && f == 'G') {
      Utf8Segment();
    } else if (inter == "%/") {
      ExtendedSegment();
    } else if (inter == "#") {
      ++i_;  // the version mark ESC # V F has one byte more
    }
    // Anything else designates nothing this text needs: dropped.
  }

  // ESC % G ... ESC % @; an unterminated segment runs to the end.
  void Utf8Segment() {
    std::size_t end = s_.find("\x1b%@", i_);
    if (end == std::string_view::npos) end = s_.size();
    AppendUtf8Checked(out_, s_.substr(i_, end - i_));
    i_ = std::min(end + 3, s_.size());
  }

  // ESC % / F M L, then (M - 128) * 128 + (L - 128) bytes: the set's name,
  // STX and the text.
  void ExtendedSegment() {
    if (i_ + 2 > s_.size()) {
      Replace();
      i_ = s_.size();
      return;
    }
    const auto m = static_cast<unsigned char>(s_[i_]);
    const auto l = static_cast<unsigned char>(s_[i_ + 1]);
    i_ += 2;
    if (m < 0x80 || l < 0x80) {
      Replace();
      return;
    }
    const std::size_t len = std::size_t{m - 0x80u} * 128 + (l - 0x80u);
    const std::string_view body = s_.substr(i_, len);
    i_ += body.size();
    const std::size_t stx = body.find('\x02');
    if (stx == std::string_view::npos || stx + 1 < body.size()) Replace();
  }

  Converter& ConverterFor(const char* charset) {
    auto it = converters_.find(charset);
    if (it == converters_.end()) {
      it = converters_.emplace(charset, std::make_unique<Converter>(charset)).first;
    }
    return *it->second;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::map<std::string_view, std::unique_ptr<Converter>> converters_;
  Graphic gl_{Graphic::kAscii, 1};
  Graphic gr_{Graphic::kLatin1Right, 1};
  std::string out_;
};

}  // namespace

std::string DecodeText(TextType type, std::string_view bytes) {
  std::string out;
  switch (type) {
    case TextType::kUtf8:
      AppendUtf8Checked(out, bytes);
      return out;
    case TextType::kLatin1:
      AppendLatin1(out, bytes);
      return out;
    case TextType::kCompoundText:
      return CompoundText(bytes).Decode();
  }
  return out;
}

}  // namespace framehold::window
