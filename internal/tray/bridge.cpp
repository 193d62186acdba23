/*
 * Adapts the tray service to a table of named operations that take a JSON array and return JSON or
 * an error. Each operation checks its arguments first, calls one service method and converts the
 * outcome. The table holds no state beyond shared ownership of the service, which does its own
 * locking.
 */
#include "internal/tray/bridge.h"

#include <string>
#include <utility>
#include <vector>

namespace framehold::tray {
namespace {

using nlohmann::json;

// One operation's parameters by name, all texts (the page's arguments are
// either none or one text).
common::Status CheckArgs(const std::string& op, const json& args,
                         const std::vector<const char*>& params) {
  const std::string name = std::string(kBridgeName) + "." + op;
  // Must come before the count: size() of a bare JSON string is 1 and of null is 0, so either
  // could pass as a matching argument list.
  if (!args.is_array()) return common::Fail(name + ": arguments must be a JSON array");
  if (args.size() != params.size()) {
    return common::Fail(name + " takes " + std::to_string(params.size()) + " argument" +
                        (params.size() == 1 ? "" : "s") + ", got " + std::to_string(args.size()));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // The operations rely on this check, because get_ref throws when the value is not a string.
    // The message names only the type found, not the value.
    if (!args[i].is_string()) {
      return common::Fail(name + ": " + params[i] + " must be a string, got " +
                          args[i].type_name());
    }
  }
  return {};
}

// A default-constructed json would be null, not {}.
json Empty() { return json::object(); }

common::Result<json> Done(const common::Status& st) {
  if (!st) return common::Fail(st.error());
  return Empty();
}

}  // namespace

json ToJSON(const State& st) {
  // The nested braces become an object because each inner list is a pair that starts with a
  // string. A new State field reaches the page only when it gets a row here.
  return json{{"configured", st.Configured},
              {"server_url", st.ServerURL},
              {"shortcut", st.Shortcut},
              {"shortcut_error", st.ShortcutError},
              {"shortcut_hint", st.ShortcutHint},
              {"desktop_shortcut", st.DesktopShortcut},
              {"captured", st.Captured},
              {"uploaded", st.Uploaded},
              {"pending", st.Pending},
              {"last_game", st.LastGame},
              {"last_at", st.LastAt},
              {"last_error", st.LastError}};
}

json ToJSON(const api::UsageInfo& usage) {
  return json{{"used", usage.Used},
              {"limit", usage.Limit},
              {"tier", usage.Tier},
              {"allow_video", usage.AllowVideo}};
}

// The service must not be null. Each lambda copies the pointer, so the service lives at least as
// long as the operations.
shell::Binding Bind(std::shared_ptr<Service> service) {
  shell::Binding b;
  b.name = kBridgeName;
  auto& ops = b.operations;
  ops["GetState"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("GetState", args, {}); !ok) return common::Fail(ok.error());
    return ToJSON(service->GetState());
  };
  ops["GetUsage"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("GetUsage", args, {}); !ok) return common::Fail(ok.error());
    auto usage = service->GetUsage();
    // Without an engine the service fails with "not configured", so the result is checked before
    // it is dereferenced.
    if (!usage) return common::Fail(usage.error());
    return ToJSON(*usage);
  };
  ops["SaveAPIKey"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("SaveAPIKey", args, {"key"}); !ok) return common::Fail(ok.error());
    // CheckArgs has proved that args[0] exists and is a string. The reference borrows from args,
    // which outlives the call.
    return Done(service->SaveAPIKey(args[0].get_ref<const std::string&>()));
  };
  ops["SetShortcut"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("SetShortcut", args, {"combination"}); !ok) {
      return common::Fail(ok.error());
    }
    // On a refusal the service has already gone back to the previous combination when the error
    // returns.
    return Done(service->SetShortcut(args[0].get_ref<const std::string&>()));
  };
  ops["CaptureNow"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("CaptureNow", args, {}); !ok) return common::Fail(ok.error());
    // Success means only that an engine was there to ask; how the capture went shows in a later
    // GetState.
    return Done(service->CaptureNow());
  };
  ops["OpenPage"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("OpenPage", args, {"path"}); !ok) return common::Fail(ok.error());
    // The service adds a missing leading slash, so "usage" and "/usage" open the same page.
    return Done(service->OpenPage(args[0].get_ref<const std::string&>()));
  };
  ops["AddDesktopShortcut"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("AddDesktopShortcut", args, {}); !ok) return common::Fail(ok.error());
    return Done(service->AddDesktopShortcut());
  };
  ops["RemoveDesktopShortcut"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("RemoveDesktopShortcut", args, {}); !ok) {
      return common::Fail(ok.error());
    }
    return Done(service->RemoveDesktopShortcut());
  };
  ops["Quit"] = [service](const json& args) -> common::Result<json> {
    if (auto ok = CheckArgs("Quit", args, {}); !ok) return common::Fail(ok.error());
    // Returns no status, so the page gets {} even when there is no shell to quit.
    service->Quit();
    return Empty();
  };
  return b;
}

}  // namespace framehold::tray
