// The bridge's WebKit half: the "framehold" script message handler that
// /bridge.js posts to. Each call is handed to `send` with the way back to the
// page; the reply, given on the GTK main thread, is dropped when the page has
// been released meanwhile.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "internal/shell/dispatch.h"

namespace framehold::shell {

inline constexpr const char* kBridgeChannel = "framehold";

using ReplyFn = std::function<void(const CallReply&)>;
// Carries the message /bridge.js posted to whoever runs the call; `reply` is
// called once, on the main thread.
using BridgeSend = std::function<void(std::string message, ReplyFn reply)>;

// Registers the channel on the manager. Replies are delivered while *alive
// holds true (read and written on the main thread only).
void ConnectBridge(WebKitUserContentManager* manager, BridgeSend send, std::shared_ptr<bool> alive);

}  // namespace framehold::shell
