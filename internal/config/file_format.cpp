/*
 * Turns a Config into the text of config.json and back. Decoding streams the text through Reader:
 * key() resolves a top-level member to a target field, and the value callback that follows passes
 * its type to Value, which checks it and fills cfg. A callback that returns false stops the parse,
 * with the reason left in error for DecodeFile to return. Encoding builds the text by hand, which
 * fixes member order, layout and escapes, and compares against a default Config to decide what to
 * leave out.
 */
#include "internal/config/file_format.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "internal/common/json_text.h"
#include "internal/common/text.h"

namespace framehold::config {
namespace {

// These keys must stay lower case: EqualFold folds the member from the file but not the key it is
// compared with.
constexpr std::string_view kShortcutKey = "shortcut";
constexpr std::string_view kAPIKeyKey = "api_key";  // read from old files, never written
constexpr std::string_view kCaptureSoundKey = "capture_sound";
constexpr std::string_view kNotifyKey = "notify";
constexpr std::string_view kSteamNamesKey = "steam_names";
constexpr std::string_view kKeepUnsentKey = "keep_unsent";
constexpr std::string_view kOutboxMaxBytesKey = "outbox_max_bytes";
constexpr std::string_view kOutboxMaxEntriesKey = "outbox_max_entries";

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unicode_escape = [&out](char32_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
  };
  out += '"';
  while (!s.empty()) {
    common::Rune r = common::DecodeRune(s);
    std::string_view bytes = s.substr(0, r.size);
    // Consumed before the validity check, so the continue below still moves on; bytes keeps
    // pointing at the character just removed.
    s.remove_prefix(r.size);
    if (!r.valid) {
      unicode_escape(0xFFFD);
      continue;
    }
    switch (r.value) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        unicode_escape(r.value);
        break;
      default:
        if (r.value < 0x20) {
          unicode_escape(r.value);
        } else {
          out += bytes;
        }
    }
  }
  out += '"';
}

// Letter-case-free comparison of a member key with a field's key (ASCII).
bool EqualFold(std::string_view member, std::string_view field) {
  return common::FoldCase(member) == field;
}

const char* TypeName(nlohmann::json::value_t t) {
  switch (t) {
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::null:
      return "null";
    // The integer, unsigned and float kinds all read as "a number" to the user.
    default:
      return "a number";
  }
}

// Streams the members in file order, which a parsed object would not keep
// when keys repeat, and stops after the first value.
class Reader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Reader(std::string_view name, std::string_view text) : name_(name), text_(text) {}

  Config cfg;
  std::string error;

  bool null() override { return Value(nlohmann::json::value_t::null, nullptr); }
  bool boolean(bool val) override {
    // Stored before the call, because Value is given just the type and reads flag_ itself; the
    // whole-number callbacks do the same with number_.
    flag_ = val;
    return Value(nlohmann::json::value_t::boolean, nullptr);
  }
  bool number_integer(number_integer_t val) override {
    number_ = val;
    return Value(nlohmann::json::value_t::number_integer, nullptr);
  }
  bool number_unsigned(number_unsigned_t val) override {
    // A value too large for int64 becomes -1, which Value refuses as negative: 9223372036854775808
    // fails instead of wrapping around.
    number_ = val > static_cast<number_unsigned_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(val);
    return Value(nlohmann::json::value_t::number_unsigned, nullptr);
  }
  bool number_float(number_float_t, const string_t&) override {
    return Value(nlohmann::json::value_t::number_float, nullptr);
  }
  // The one callback that passes a text pointer, so a non-null text in Value means the value is a
  // string.
  bool string(string_t& val) override { return Value(nlohmann::json::value_t::string, &val); }
  bool binary(binary_t&) override { return Value(nlohmann::json::value_t::binary, nullptr); }

  bool start_object(std::size_t) override {
    // Runs before depth_ rises, so a container is judged as a value of its parent: an object given
    // for "notify" is checked at depth 1 and refused, while one under an unknown key is let
    // through.
    if (!Value(nlohmann::json::value_t::object, nullptr)) return false;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!Value(nlohmann::json::value_t::array, nullptr)) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& val) override {
    // Keys of nested objects are skipped. Depth 1 can only be the top-level object, since Value
    // refuses a top-level array.
    if (depth_ != 1) return true;
    target_ = Field::kNone;
    // Kept as spelled in the file, so that error texts show the user's own key.
    member_ = val;
    static constexpr std::pair<std::string_view, Field> kFields[] = {
        {kShortcutKey, Field::kShortcut},
        {kAPIKeyKey, Field::kAPIKey},
        {kCaptureSoundKey, Field::kCaptureSound},
        {kNotifyKey, Field::kNotify},
        {kSteamNamesKey, Field::kSteamNames},
        {kKeepUnsentKey, Field::kKeepUnsent},
        {kOutboxMaxBytesKey, Field::kOutboxMaxBytes},
        {kOutboxMaxEntriesKey, Field::kOutboxMaxEntries}};
    // An exact match first: with "Shortcut" and "shortcut" both known, the
    // exact key decides.
    for (const auto& [name, field] : kFields) {
      if (val == name) target_ = field;
    }
    if (target_ == Field::kNone) {
      for (const auto& [name, field] : kFields) {
        if (EqualFold(val, name)) target_ = field;
      }
    }
    return true;
  }

  // Position and kind only: the reader's own message quotes the last token,
  // which in an old file may be the API key.
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = std::string(name_) + ": " + common::JsonSyntaxError(text_, position, ex.what());
    return false;
  }

 private:
  // One value, at any depth. Only the top level and the members directly in
  // the top-level object matter.
  bool Value(nlohmann::json::value_t type, const std::string* text) {
    if (depth_ == 0) {
      // A top-level null is accepted like an empty object and leaves cfg at its defaults.
      if (type == nlohmann::json::value_t::object || type == nlohmann::json::value_t::null) {
        return true;
      }
      error = std::string(name_) + ": the file holds " + TypeName(type) + ", not an object";
      return false;
    }
    if (depth_ != 1 || target_ == Field::kNone) return true;
    // Taking the target clears it, so one key covers exactly one value.
    const Field target = std::exchange(target_, Field::kNone);
    // Null leaves the field as it is, even after an earlier member set it: "notify": "all"
    // followed by "notify": null keeps "all".
    if (type == nlohmann::json::value_t::null) return true;
    switch (target) {
      case Field::kShortcut:
      case Field::kAPIKey:
        if (text == nullptr) return Mistyped(type, "a string");
        (target == Field::kShortcut ? cfg.Shortcut : cfg.APIKey) = *text;
        return true;
      case Field::kCaptureSound:
      case Field::kSteamNames:
      case Field::kKeepUnsent:
        if (type != nlohmann::json::value_t::boolean) return Mistyped(type, "true or false");
        (target == Field::kCaptureSound ? cfg.CaptureSound
         : target == Field::kSteamNames ? cfg.SteamNames
                                        : cfg.KeepUnsent) = flag_;
        return true;
      case Field::kOutboxMaxBytes:
      case Field::kOutboxMaxEntries:
        // The type is tested first, because number_ may still hold an earlier member's value when
        // this one is not a whole number. 200 passes, but 200.0 and 2e2 arrive as floats and are
        // refused.
        if ((type != nlohmann::json::value_t::number_integer &&
             type != nlohmann::json::value_t::number_unsigned) ||
            number_ < 0) {
          return Mistyped(type, "a whole number from 0 up");
        }
        (target == Field::kOutboxMaxBytes ? cfg.OutboxMaxBytes : cfg.OutboxMaxEntries) = number_;
        return true;
      case Field::kNotify: {
        // A value that is not a string ends up as nullopt too, so 5 and "loud" give the same
        // error.
        std::optional<Notify> n = text != nullptr ? ParseNotify(*text) : std::nullopt;
        if (!n) {
          error = std::string(name_) + ": member " + common::Quote(member_) +
                  " is not \"failures\", \"all\" or \"none\"";
          return false;
        }
        cfg.Notifications = *n;
        return true;
      }
      case Field::kNone:
        break;
    }
    return true;
  }

  // Always returns false, so that Value can set the error and stop the parse in one return
  // statement.
  bool Mistyped(nlohmann::json::value_t type, std::string_view wanted) {
    error = std::string(name_) + ": member " + common::Quote(member_) + " holds " + TypeName(type) +
            ", not " + std::string(wanted);
    return false;
  }

  enum class Field {
    kNone,
    kShortcut,
    kAPIKey,
    kCaptureSound,
    kNotify,
    kSteamNames,
    kKeepUnsent,
    kOutboxMaxBytes,
    kOutboxMaxEntries
  };

  // Both views must outlive the reader; text_ has to be the very text being parsed, as parse_error
  // receives a position in it.
  std::string_view name_;
  std::string_view text_;
  // Counts the open objects and arrays: 0 outside the top-level value, 1 directly inside it.
  int depth_ = 0;
  Field target_ = Field::kNone;
  bool flag_ = false;        // the last boolean read
  std::int64_t number_ = 0;  // the last whole number read; -1 beyond the range
  std::string member_;
};

}  // namespace

std::string EncodeFile(const Config& cfg) {
  const Config defaults;
  std::vector<std::pair<std::string_view, std::string>> members;
  if (!cfg.Shortcut.empty()) {
    std::string text;
    AppendJsonString(text, cfg.Shortcut);
    members.emplace_back(kShortcutKey, std::move(text));
  }
  if (cfg.CaptureSound != defaults.CaptureSound) {
    members.emplace_back(kCaptureSoundKey, cfg.CaptureSound ? "true" : "false");
  }
  if (cfg.Notifications != defaults.Notifications) {
    // Quoted without escaping, so NotifyText must not return anything that JSON would need
    // escaped.
    members.emplace_back(kNotifyKey, "\"" + std::string(NotifyText(cfg.Notifications)) + "\"");
  }
  if (cfg.SteamNames != defaults.SteamNames) {
    members.emplace_back(kSteamNamesKey, cfg.SteamNames ? "true" : "false");
  }
  if (cfg.KeepUnsent != defaults.KeepUnsent) {
    members.emplace_back(kKeepUnsentKey, cfg.KeepUnsent ? "true" : "false");
  }
  if (cfg.OutboxMaxBytes != defaults.OutboxMaxBytes) {
    members.emplace_back(kOutboxMaxBytesKey, std::to_string(cfg.OutboxMaxBytes));
  }
  if (cfg.OutboxMaxEntries != defaults.OutboxMaxEntries) {
    members.emplace_back(kOutboxMaxEntriesKey, std::to_string(cfg.OutboxMaxEntries));
  }
  if (members.empty()) return "{}\n";
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The comma goes before each member but the first, so none trails the last. With two members
    // the text is the opening brace, a line ending in a comma, a line without one, and the closing
    // brace.
    out += i == 0 ? "\n  \"" : ",\n  \"";
    out.append(members[i].first).append("\": ").append(members[i].second);
  }
  out += "\n}\n";
  return out;
}

common::Result<Config> DecodeFile(std::string_view raw, std::string_view name) {
  // Declared outside the call so that the returned view stays valid through the parse if it points
  // into this buffer.
  std::string repaired;
  const std::string_view text = common::RepairJson(raw, repaired);
  Reader reader(name, text);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, /*strict=*/false);
  } catch (const std::exception&) {
    // The exception's own text is left out, since it could quote the file's content.
    return common::Fail(std::string(name) + ": cannot read the JSON value");
  }
  if (!ok) {
    // The general message covers a parse that fails without a callback having set a reason.
    return common::Fail(reader.error.empty() ? std::string(name) + ": cannot read the JSON value"
                                             : reader.error);
  }
  // The explicit move is needed: cfg is a member of reader, so a plain return would copy it.
  return std::move(reader.cfg);
}

}  // namespace framehold::config
