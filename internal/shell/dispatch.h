// The bridge's portable half: reading the page's call, finding the bound
// operation, running it, and writing the reply or the rejection text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/common/error.h"
#include "internal/shell/bridge.h"

namespace framehold::shell {

// The answer to one call: the result's JSON text, or the rejection text.
struct CallReply {
  bool ok = false;
  std::string text;
};

// Runs the call described by `message`, the JSON text {"name": ..., "args": [...]}
// that /bridge.js posts, against the binding. Never throws; a handler that
// throws is reported as a failed call.
CallReply Dispatch(const Binding& binding, std::string_view message);

// The rejection text for an error: {"message":...,"cause":...,"kind":"RuntimeError"}.
// "cause" is {} for a plain error; for one that wraps another it is the
// wrapped error as {"message":...,"cause":...}, down the chain.
std::string RejectionText(const common::Error& err);

}  // namespace framehold::shell
