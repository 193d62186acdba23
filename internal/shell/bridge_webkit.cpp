/*
 * Carries calls from the page's script channel to a `send` function and the answers back to the
 * page's promises. ConnectBridge hooks OnMessage to the manager with one Bridge that all its calls
 * share; OnMessage packs each call's reply handle into a PendingReply owned by the callback it
 * gives to `send`. Invoking that callback on the main thread runs Deliver.
 */
#include "internal/shell/bridge_webkit.h"

#include <string>
#include <utility>

#include "internal/glib/gobject_ptr.h"

namespace framehold::shell {
namespace {

struct Bridge {
  BridgeSend send;
  std::shared_ptr<bool> alive;
};

// One call's way back to the page. Its handles are released on the main
// thread, where the reply is delivered.
class PendingReply {
 public:
  // Takes its own references, because the signal only lends its arguments and the answer may come
  // long after OnMessage has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<bool> alive)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        alive_(std::move(alive)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void Deliver(const CallReply& answer) {
    if (!*alive_) return;  // the page is gone: nobody waits for this answer
    if (!answer.ok) {
      webkit_script_message_reply_return_error_message(reply_, answer.text.c_str());
      return;
    }
    // The result goes back as a string of JSON text; it is not parsed on this side.
    glib::GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), answer.text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  glib::GObjectPtr<JSCContext> context_;
  std::shared_ptr<bool> alive_;
};

gboolean OnMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  std::string message;
  // Anything but a string leaves the message empty. It is still sent on, so the call gets an
  // answer: Dispatch rejects empty text as a malformed call.
  if (jsc_value_is_string(value)) message = glib::GCharPtr(jsc_value_to_string(value)).get();

  // Shared because std::function needs a copyable callable and PendingReply cannot be copied; the
  // last copy to go releases the handles.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), bridge->alive);
  bridge->send(std::move(message), [pending = std::move(pending)](const CallReply& answer) {
    pending->Deliver(answer);
  });
  // Tells WebKit that the reply is taken care of, though it may come later.
  return TRUE;
}

// Runs when the signal handler is removed, not after each call.
void FreeBridge(gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }

}  // namespace

void ConnectBridge(WebKitUserContentManager* manager, BridgeSend send,
                   std::shared_ptr<bool> alive) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeChannel,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(OnMessage),
                        new Bridge{std::move(send), std::move(alive)}, FreeBridge,
                        static_cast<GConnectFlags>(0));
}

}  // namespace framehold::shell
