// The tray service as the page reaches it: the bridge name "tray.Service"
// and its seven page operations. Arguments come as a JSON array by position;
// results go back as JSON records under their keys, {} for none. SetWindow
// and DialogOpen belong to start-up and stay off the bridge.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "internal/api/client.h"
#include "internal/shell/bridge.h"
#include "internal/tray/service.h"

namespace framehold::tray {

inline constexpr const char* kBridgeName = "tray.Service";

shell::Binding Bind(std::shared_ptr<Service> service);

// The records as the page receives them.
nlohmann::json ToJSON(const State& st);
nlohmann::json ToJSON(const api::UsageInfo& usage);

}  // namespace framehold::tray
