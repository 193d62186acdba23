/*
 * Turns the JSON text of one call into a handler call, and its outcome into a CallReply. Dispatch
 * wraps Run, so that an exception from parsing or from a handler becomes a rejection; Run checks
 * the message, finds the handler and writes its result. Nothing is kept between calls and the
 * binding is only read.
 */
#include "internal/shell/dispatch.h"

#include <exception>

#include "internal/common/text.h"

namespace framehold::shell {
namespace {

using ordered = nlohmann::ordered_json;

// Recurses down the chain until a null cause ends it with {}.
ordered CauseJson(const common::Error* cause) {
  if (cause == nullptr) return ordered::object();
  ordered out;
  out["message"] = cause->Text();
  out["cause"] = CauseJson(cause->Cause());
  return out;
}

CallReply Reject(const common::Error& err) { return {false, RejectionText(err)}; }

CallReply Run(const Binding& binding, std::string_view message) {
  // The false makes a parse error a discarded value instead of an exception.
  nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  if (call.is_discarded() || !call.is_object() || !call.contains("name") ||
      !call["name"].is_string()) {
    return Reject(common::Error("bridge: malformed call"));
  }
  const std::string name = call["name"].get<std::string>();
  // A missing "args" counts as an empty list; an explicit null does not and is rejected below.
  const nlohmann::json args = call.value("args", nlohmann::json::array());
  if (!args.is_array()) {
    return Reject(common::Error("bridge: arguments of " + common::Quote(name) + " are not a list"));
  }

  // Splits at the last dot, as the bridge name has dots itself: "tray.Service.GetState" gives
  // "tray.Service" and "GetState".
  const auto dot = name.rfind('.');
  const Handler* handler = nullptr;
  if (dot != std::string::npos && std::string_view(name).substr(0, dot) == binding.name) {
    auto it = binding.operations.find(name.substr(dot + 1));
    // An empty Handler would throw when called, so it is treated as unknown.
    if (it != binding.operations.end() && it->second) handler = &it->second;
  }
  if (handler == nullptr) {
    return Reject(common::Error("unknown bridge call " + common::Quote(name)));
  }

  common::Result<nlohmann::json> result = (*handler)(args);
  if (!result) return Reject(result.error());
  if (result->is_null()) return {true, "{}"};
  return {true, result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace

std::string RejectionText(const common::Error& err) {
  ordered out;
  out["message"] = err.Text();
  out["cause"] = CauseJson(err.Cause());
  out["kind"] = "RuntimeError";
  // Invalid UTF-8 is replaced rather than thrown on; Dispatch also gets here from its catch block,
  // where a throw would escape.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CallReply Dispatch(const Binding& binding, std::string_view message) {
  try {
    return Run(binding, message);
  } catch (const std::exception& e) {
    return Reject(common::Error(std::string("bridge: ") + e.what()));
  }
}

}  // namespace framehold::shell
