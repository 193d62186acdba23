/*
 * Turns the messages between the program and its page process into JSON lines and back. Encode
 * chooses the object by the variant's type; Decode chooses the type by the object's keys and
 * refuses extra keys or wrong value types.
 */
#include "internal/shell/page_protocol.h"

#include <nlohmann/json.hpp>

namespace framehold::shell {
namespace {

using nlohmann::json;

struct Encoder {
  json operator()(const PageCall& m) const { return {{"call", m.id}, {"message", m.message}}; }
  json operator()(const PageReply& m) const {
    return {{"reply", m.id}, {"ok", m.reply.ok}, {"text", m.reply.text}};
  }
  json operator()(const PageScheme& m) const { return {{"dark", m.dark}}; }
};

// The parser stores 7 as unsigned but -7 as signed and 7.0 as a float, so only the first is an id.
bool IsId(const json& v) { return v.is_number_unsigned(); }

}  // namespace

std::string Encode(const PageMessage& message) {
  // Invalid UTF-8 in a text becomes U+FFFD rather than ending the line.
  return std::visit(Encoder{}, message).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<PageMessage> Decode(std::string_view line) {
  // With exceptions off, a syntax error yields a discarded value, which fails the object test
  // below.
  const json v = json::parse(line, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  // Each contains must come before its [], which on a const object requires the key to exist.
  if (v.size() == 2 && v.contains("call") && IsId(v["call"]) && v.contains("message") &&
      v["message"].is_string()) {
    return PageCall{v["call"].get<std::uint64_t>(), v["message"].get<std::string>()};
  }
  if (v.size() == 3 && v.contains("reply") && IsId(v["reply"]) && v.contains("ok") &&
      v["ok"].is_boolean() && v.contains("text") && v["text"].is_string()) {
    return PageReply{v["reply"].get<std::uint64_t>(),
                     CallReply{v["ok"].get<bool>(), v["text"].get<std::string>()}};
  }
  if (v.size() == 1 && v.contains("dark") && v["dark"].is_boolean()) {
    return PageScheme{v["dark"].get<bool>()};
  }
  return std::nullopt;
}

}  // namespace framehold::shell
