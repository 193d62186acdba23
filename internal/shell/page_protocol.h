// What the program and its page process say to each other over their socket:
// one JSON object a line.
//
//   page -> program  {"call": 7, "message": "<what /bridge.js posted>"}
//   program -> page  {"reply": 7, "ok": true, "text": "<result JSON or rejection text>"}
//   program -> page  {"dark": true}   the desktop's colour scheme changed
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "internal/shell/dispatch.h"

namespace framehold::shell {

struct PageCall {
  std::uint64_t id = 0;
  std::string message;
};

struct PageReply {
  std::uint64_t id = 0;
  CallReply reply;
};

struct PageScheme {
  bool dark = false;
};

using PageMessage = std::variant<PageCall, PageReply, PageScheme>;

// One line, without its newline.
std::string Encode(const PageMessage& message);

// The message on one line; nullopt for anything else.
std::optional<PageMessage> Decode(std::string_view line);

}  // namespace framehold::shell
