/*
 * Fills plain records from JSON replies through parser events, without building a document tree. A
 * decoder lists its keys beside the addresses of a local record's members and passes that table to
 * DecodeRecord, which repairs the text, runs the parser with a RecordSax and asks it for the
 * outcome. RecordSax writes through those addresses as values arrive, so a record can be half
 * filled when an error turns up; the decoders hand it out only on success. Error replies take a
 * separate path through MessageSax, where any failure just gives an empty text.
 */
#include "internal/api/decode.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <variant>

#include <nlohmann/json.hpp>

#include "internal/common/json_text.h"
#include "internal/common/text.h"

namespace framehold::api {
namespace {

using json = nlohmann::json;

// Where one member's value goes; the alternative fixes which JSON types fit.
using Target = std::variant<std::string*, std::int64_t*, bool*, std::vector<std::string>*>;

// The key must already be in the form common::FoldCase produces, since only the incoming name is
// folded before the second comparison. The target points into the caller's record, which must
// outlive the parse.
struct Field {
  std::string_view key;
  Target target;
};

// The case numbers follow the order of the alternatives in Target, so a change there must be made
// here too.
const char* TypeName(const Target& t) {
  switch (t.index()) {
    case 0:
      return "text";
    case 1:
      return "64-bit integer";
    case 2:
      return "boolean";
    default:
      return "list of texts";
  }
}

// SAX handler that fills one record straight from the parser's events. A type
// mismatch is remembered (the first one wins) and parsing goes on, so that a
// syntax error later in the value still takes precedence.
class RecordSax {
 public:
  RecordSax(std::string_view record, std::span<const Field> fields, std::string_view text)
      : record_(record), fields_(fields), text_(text) {}

  bool null() {
    return Scalar(
        "null",
        [&](const Target& t) {
          // null leaves scalars as they are but empties a list, as a reset would.
          if (auto* list = std::get_if<std::vector<std::string>*>(&t)) (*list)->clear();
          return true;
        },
        [&](std::vector<std::string>& list) {
          // Keeps the list's length: ["a", null] becomes "a" and an empty text.
          list.emplace_back();
          return true;
        });
  }
  bool boolean(bool v) {
    return Scalar(v ? "true" : "false", [&](const Target& t) {
      if (auto* b = std::get_if<bool*>(&t)) {
        **b = v;
        return true;
      }
      return false;
    });
  }
  bool number_integer(std::int64_t v) {
    return Scalar("number", [&](const Target& t) {
      if (auto* i = std::get_if<std::int64_t*>(&t)) {
        **i = v;
        return true;
      }
      return false;
    });
  }
  // The parser reports non-negative integers here and negative ones through number_integer, so an
  // integer member needs both. 9223372036854775807 still fits; 9223372036854775808 is recorded as
  // an overflow.
  bool number_unsigned(std::uint64_t v) {
    return Scalar("number", [&](const Target& t) {
      if (auto* i = std::get_if<std::int64_t*>(&t)) {
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          Mismatch("json: number " + std::to_string(v) + " overflows \"" + std::string(key_) +
                   "\" (64-bit integer)");
          // The value counts as handled although nothing was stored, because the more precise
          // overflow message has already been recorded.
          return true;
        }
        **i = static_cast<std::int64_t>(v);
        return true;
      }
      return false;
    });
  }
  bool number_float(double, const std::string&) {
    // Fractions, exponents and integers beyond 64 bits all arrive here.
    return Scalar("number", [](const Target&) { return false; });
  }
  bool string(std::string& v) {
    return Scalar(
        "string",
        [&](const Target& t) {
          if (auto* s = std::get_if<std::string*>(&t)) {
            **s = std::move(v);
            return true;
          }
          return false;
        },
        [&](std::vector<std::string>& list) {
          list.push_back(std::move(v));
          return true;
        });
  }
  bool binary(json::binary_t&) {
    return Scalar("binary", [](const Target&) { return false; });
  }

  bool start_object(std::size_t) { return Open("object", false); }
  bool start_array(std::size_t) { return Open("array", true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  // Picks the field that the next value goes to. An exact match takes precedence, and folding is
  // tried only when there is none; an unknown name leaves current_ null, which makes the value
  // pass unused.
  bool key(std::string& k) {
    // Names inside a skipped value must not touch current_: in ["a", {"x": 1}, "b"] the list still
    // writes "b" through it after the object closes.
    if (skip_ > 0) return true;
    current_ = nullptr;
    key_ = {};
    for (const Field& f : fields_) {
      if (f.key == k) current_ = &f;
    }
    if (current_ == nullptr) {
      const std::string folded = common::FoldCase(k);
      for (const Field& f : fields_) {
        if (f.key == folded) current_ = &f;
      }
    }
    // Views the table's key rather than k, which belongs to the parser and does not last beyond
    // this event.
    if (current_ != nullptr) key_ = current_->key;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    // The position refers to the repaired text, so text_ has to be the same view the parser reads.
    syntax_error_ = common::JsonSyntaxError(text_, position, ex.what());
    return false;
  }

  common::Status Result() const {
    if (syntax_error_) return common::Fail(*syntax_error_, "decode");
    if (type_error_) return common::Fail(*type_error_, "decode");
    return {};
  }

 private:
  // Where the parser stands outside skipped values: before the top value, directly in the record's
  // object, in a list that a field takes, or past the end.
  enum class Level { kTop, kObject, kList, kEnd };

  template <typename Apply>
  bool Scalar(const char* what, Apply apply) {
    return Scalar(what, apply, [](std::vector<std::string>&) { return false; });
  }

  // Routes a scalar by level: apply stores it into the current member, element adds it to the open
  // list. Either returns false to report a type that does not fit. The parser is told to go on in
  // every case, as a mismatch does not end the parse.
  template <typename Apply, typename Element>
  bool Scalar(const char* what, Apply apply, Element element) {
    if (skip_ > 0) return true;
    switch (level_) {
      case Level::kTop:
        level_ = Level::kEnd;
        // A top-level null is accepted and leaves the record at its defaults.
        if (std::string_view(what) != "null") {
          Mismatch(std::string("json: cannot decode ") + what + " into " + std::string(record_));
        }
        break;
      case Level::kObject:
        if (current_ != nullptr && !apply(current_->target)) {
          Mismatch(std::string("json: cannot decode ") + what + " into \"" + std::string(key_) +
                   "\" (" + TypeName(current_->target) + ")");
        }
        break;
      case Level::kList:
        // The pointer cannot be null here: Open enters kList only for a list target, and current_
        // stays put until the list closes.
        if (!element(**std::get_if<std::vector<std::string>*>(&current_->target))) {
          Mismatch(std::string("json: cannot decode ") + what + " into an element of \"" +
                   std::string(key_) + "\" (text)");
        }
        break;
      case Level::kEnd:
        break;
    }
    return true;
  }

  // Enters the two containers a record can use, its own object and a list member's array; others
  // are skipped whole. With {"hashes": ["a", {"b": [1]}]} the inner object records a mismatch and
  // sets skip_ to 1, its array raises it to 2, and the two closings bring it back to 0 with the
  // level still kList.
  bool Open(const char* what, bool array) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (level_ == Level::kTop && !array) {
      level_ = Level::kObject;
      return true;
    }
    if (level_ == Level::kObject && array && current_ != nullptr &&
        std::holds_alternative<std::vector<std::string>*>(current_->target)) {
      // A repeated key replaces the earlier list instead of adding to it.
      std::get<std::vector<std::string>*>(current_->target)->clear();
      level_ = Level::kList;
      return true;
    }
    if (level_ == Level::kTop) {
      Mismatch(std::string("json: cannot decode ") + what + " into " + std::string(record_));
    } else if (level_ == Level::kObject && current_ != nullptr) {
      Mismatch(std::string("json: cannot decode ") + what + " into \"" + std::string(key_) +
               "\" (" + TypeName(current_->target) + ")");
    } else if (level_ == Level::kList) {
      Mismatch(std::string("json: cannot decode ") + what + " into an element of \"" +
               std::string(key_) + "\" (text)");
    }
    // Reached without a mismatch for an unknown member, whose content is passed over silently.
    skip_ = 1;
    return true;
  }

  bool Close() {
    if (skip_ > 0) {
      // Only a refused top-level array gets here with kTop, since an object there would have moved
      // the level on.
      if (--skip_ == 0 && level_ == Level::kTop) level_ = Level::kEnd;
      return true;
    }
    level_ = level_ == Level::kList ? Level::kObject : Level::kEnd;
    return true;
  }

  void Mismatch(std::string text) {
    if (!type_error_) type_error_ = std::move(text);
  }

  std::string_view record_;
  std::span<const Field> fields_;
  std::string_view text_;  // what the reader reads, for the error position
  Level level_ = Level::kTop;
  int skip_ = 0;  // depth inside a nested value that no field takes
  // Points into fields_; null before the first key and after an unknown one.
  const Field* current_ = nullptr;
  std::string_view key_;
  std::optional<std::string> type_error_;
  std::optional<std::string> syntax_error_;
};

common::Status DecodeRecord(std::string_view body, std::string_view record,
                            std::span<const Field> fields) {
  // Declared ahead of the view and the handler because both may refer to its storage until
  // Result() has been read.
  std::string repaired;
  const std::string_view text = common::RepairJson(body, repaired);
  RecordSax sax(record, fields, text);
  try {
    // strict = false: the parser stops after the first value.
    json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, false);
  } catch (const std::exception&) {
    // Not a syntax error (those reach the handler): nothing of the reply is
    // worth quoting.
    return common::Fail("cannot read the JSON value", "decode");
  }
  // The parser's own return value is not needed, as the handler has kept what went wrong.
  return sax.Result();
}

// Reads an error reply the way a map from text to text would be filled: every
// member "message" overwrites the last, a non-text value with the empty text.
class MessageSax {
 public:
  bool null() { return Value(""); }
  bool boolean(bool) { return Value(""); }
  bool number_integer(std::int64_t) { return Value(""); }
  bool number_unsigned(std::uint64_t) { return Value(""); }
  bool number_float(double, const std::string&) { return Value(""); }
  bool string(std::string& v) { return Value(std::move(v)); }
  bool binary(json::binary_t&) { return Value(""); }
  bool start_object(std::size_t) {
    // Tested before the depth grows, so 1 means the container is itself the value of "message"; it
    // replaces an earlier text with the empty one.
    if (depth_ == 1 && is_message_) message_.clear();
    if (depth_ == 0) object_ = true;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 1 && is_message_) message_.clear();
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(std::string& k) {
    // Deeper names are ignored, so {"error": {"message": "x"}} yields no message. The flag may
    // stay set during a nested value because its contents sit at depth 2 or more.
    if (depth_ == 1) is_message_ = k == "message";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

  // A text read before a syntax error is dropped too.
  std::string Message() const { return failed_ || !object_ ? std::string() : message_; }

 private:
  bool Value(std::string v) {
    if (depth_ == 1 && is_message_) message_ = std::move(v);
    return true;
  }

  int depth_ = 0;
  bool object_ = false;
  bool is_message_ = false;
  bool failed_ = false;
  std::string message_;
};

}  // namespace

common::Result<UploadResult> DecodeUploadResult(std::string_view body) {
  UploadResult r;
  const Field fields[] = {
      {"id", &r.ID},
      {"filename", &r.Filename},
      {"mime_type", &r.MimeType},
      {"media_type", &r.MediaType},
      {"size_bytes", &r.SizeBytes},
      {"created_at", &r.CreatedAt},
  };
  if (auto st = DecodeRecord(body, "UploadResult", fields); !st) return common::Fail(st.error());
  return r;
}

common::Result<UsageInfo> DecodeUsageInfo(std::string_view body) {
  UsageInfo u;
  const Field fields[] = {
      {"used", &u.Used},
      {"limit", &u.Limit},
      {"tier", &u.Tier},
      {"allow_video", &u.AllowVideo},
  };
  if (auto st = DecodeRecord(body, "UsageInfo", fields); !st) return common::Fail(st.error());
  return u;
}

common::Result<std::vector<std::string>> DecodeHashList(std::string_view body) {
  std::vector<std::string> hashes;
  const Field fields[] = {{"hashes", &hashes}};
  // Success with an empty list can mean that "hashes" was absent or null, not only that it was
  // sent empty.
  if (auto st = DecodeRecord(body, "hashes reply", fields); !st) return common::Fail(st.error());
  return hashes;
}

std::string ErrorMessage(std::string_view body) {
  std::string repaired;
  const std::string_view text = common::RepairJson(body, repaired);
  MessageSax sax;
  try {
    json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, false);
  } catch (const std::exception&) {
    return {};
  }
  return sax.Message();
}

}  // namespace framehold::api
