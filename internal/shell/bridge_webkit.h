// The bridge's WebKit half: the "framehold" script message handler that
// /bridge.js posts to. Each call runs on its own thread; its reply goes back
// to the page on the GTK main thread, or is dropped when the page has been
// released meanwhile.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "internal/shell/bridge.h"
#include "internal/shell/call_runner.h"
#include "internal/shell/main_thread.h"

namespace framehold::shell {

inline constexpr const char* kBridgeChannel = "framehold";

struct BridgeTarget {
  const Binding* binding = nullptr;  // outlives the runner's calls
  CallRunner* runner = nullptr;
  std::shared_ptr<MainThread> main;
};

// Registers the channel on the manager. Replies are delivered while *alive
// holds true (read and written on the main thread only).
void ConnectBridge(WebKitUserContentManager* manager, BridgeTarget target,
                   std::shared_ptr<bool> alive);

}  // namespace framehold::shell
