// What the page can call through the bridge, without any GTK type: a bound
// service is a bridge name ("tray.Service") and its operations. The page
// calls call("tray.Service.GetState", ...args) from /bridge.js; the shell
// looks the operation up, hands it the arguments as a JSON array and sends
// back its JSON result, or rejects the page's promise with the error.
//
// Handlers run on worker threads, several at once, never on the main thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/common/error.h"

namespace framehold::shell {

// Takes the arguments by position (always a JSON array, possibly empty) and
// returns the result: a record under its JSON keys, or {} for an operation
// that has none. A wrong argument is an error value with a clear text.
using Handler = std::function<common::Result<nlohmann::json>(const nlohmann::json& args)>;

struct Binding {
  std::string name;                           // the bridge name, e.g. "tray.Service"
  std::map<std::string, Handler> operations;  // by operation name, e.g. "GetState"
};

}  // namespace framehold::shell
