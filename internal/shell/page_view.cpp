#include "internal/shell/page_view.h"

#include <string>

#include "internal/common/log.h"
#include "internal/shell/asset_scheme.h"

namespace framehold::shell {
namespace {

// Only the page's own origin may be navigated to; new windows never open.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && OnPageOrigin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return FALSE;
  }
  return FALSE;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  return TRUE;  // no menu
}

// A web process that keeps ending (while the page loads, or right after
// every load) would otherwise be reloaded for ever; after this many ends
// within kEndsWindow the page stays blank until the next showing, which
// starts the page process afresh. Loads that finished in between do not
// count: a page that crashes its web process once loaded is no better.
constexpr std::size_t kReloadsPerWindow = 3;
constexpr auto kEndsWindow = std::chrono::minutes(1);

}  // namespace

void PageView::OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* page = static_cast<PageView*>(self);
  const auto now = std::chrono::steady_clock::now();
  std::deque<std::chrono::steady_clock::time_point>& ends = page->processEnds_;
  while (!ends.empty() && now - ends.front() >= kEndsWindow) ends.pop_front();
  ends.push_back(now);
  if (ends.size() > kReloadsPerWindow) {
    common::Log("shell: the page's web process ended " + std::to_string(ends.size()) +
                " times within a minute; not reloading");
    return;
  }
  common::Log("shell: the page's web process ended; reloading the page");
  webkit_web_view_reload(view);
}

void PreparePageEnvironment() { g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE); }

PageView::PageView(GtkContainer* parent, const PageSetup& setup, const GdkRGBA& background)
    : context_(webkit_web_context_new_ephemeral()), alive_(std::make_shared<bool>(true)) {
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  RegisterAssetScheme(context_.get(), setup.assetRoot);

  glib::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  ConnectBridge(content.get(), setup.send, alive_);

  glib::GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  g_object_set(settings.get(), "enable-developer-extras", setup.developerExtras,
               "enable-write-console-messages-to-stdout", setup.developerExtras,
               "javascript-can-open-windows-automatically", FALSE, "enable-page-cache", FALSE,
               "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-html5-database", FALSE,
               "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                  "user-content-manager", content.get(), "settings", settings.get(),
                                  nullptr));
  auto* web = WEBKIT_WEB_VIEW(view_);
  webkit_web_view_set_background_color(web, &background);
  g_signal_connect(web, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_object_ref_sink(view_);
  g_signal_connect(web, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
  if (!setup.developerExtras) {
    g_signal_connect(web, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  }

  gtk_container_add(parent, view_);
  gtk_widget_show(view_);
  webkit_web_view_load_uri(web, PageURL(setup.url).c_str());
}

PageView::~PageView() {
  *alive_ = false;
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(view_);  // nothing when GTK has done so already
  g_object_unref(view_);
}

void PageView::SetBackground(const GdkRGBA& background) {
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &background);
}

void PageView::Focus() { gtk_widget_grab_focus(view_); }

}  // namespace framehold::shell
