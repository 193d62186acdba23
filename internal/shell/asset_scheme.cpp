/*
 * Answers the page's requests out of resources compiled into the program. RegisterAssetScheme
 * installs Serve on a web context and hands it a SchemeData; Serve checks the origin, turns the
 * path into a resource name, looks up the bytes and passes them to Finish, which builds the
 * response. NotFound ends in Finish too, so a 404 carries the same policy headers as a file. The
 * scheme must be registered before a PageURL address is loaded.
 */
#include "internal/shell/asset_scheme.h"

#include <gio/gio.h>

#include <optional>

#include "internal/glib/gobject_ptr.h"
#include "internal/shell/asset_path.h"

extern "C" GResource* framehold_shell_resources_get_resource(void);

namespace framehold::shell {
namespace {

// A full resource name, used instead of assetRoot: a bridge.js placed directly in the asset folder
// is never served.
constexpr const char* kBridgeResource = "/org/framehold/shell/bridge.js";

// 'self' is the page's origin. Inline scripts and styles can only be the
// page's own (a page may tighten this with its own policy, as the tray's
// does); everything else stays on the origin, so no request leaves the
// program.
constexpr const char* kContentPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; media-src 'self'; "
    "object-src 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'; "
    "form-action 'none'";

struct SchemeData {
  std::string assetRoot;
};

// The body stays the caller's; the stream holds its own reference, so the caller may drop its
// handle on return even if WebKit reads later.
void Finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
            std::string_view mime) {
  glib::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  glib::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  // A string_view need not end in a NUL, which the C calls below rely on.
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentPolicy);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The browser then won't guess a type, so a script whose extension MimeType does not list
  // arrives as application/octet-stream and is refused.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Takes the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void NotFound(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "not found\n";
  // The bytes are not copied, hence the static array. sizeof is 11 with the closing NUL, so the
  // body is 10 bytes.
  glib::GBytesPtr body(g_bytes_new_static(kBody, sizeof kBody - 1));
  Finish(request, body.get(), 404, "Not Found", "text/plain");
}

void Serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !OnPageOrigin(uri)) return NotFound(request);

  const gchar* rawPath = webkit_uri_scheme_request_get_path(request);
  const std::optional<std::string> path = AssetPath(rawPath != nullptr ? rawPath : "");
  if (!path) return NotFound(request);

  // With the root "/org/framehold/Framehold/assets", "fonts/a.woff2" becomes
  // "/org/framehold/Framehold/assets/fonts/a.woff2".
  std::string resource = *path == "bridge.js" ? kBridgeResource : scheme->assetRoot + "/" + *path;
  glib::GBytesPtr body(
      g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!body) return NotFound(request);
  Finish(request, body.get(), 200, "OK", MimeType(*path));
}

void FreeSchemeData(gpointer data) { delete static_cast<SchemeData*>(data); }

}  // namespace

std::string PageURL(std::string_view path) {
  std::string url(kPageOrigin);
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

bool OnPageOrigin(std::string_view uri) {
  const std::string prefix = std::string(kPageOrigin) + "/";
  return uri.starts_with(prefix) || uri == kPageOrigin;
}

void RegisterAssetScheme(WebKitWebContext* context, std::string assetRoot) {
  // Referencing the shell's own bundle keeps its object (and the constructor
  // that registers it) in the program.
  (void)framehold_shell_resources_get_resource();
  while (assetRoot.size() > 1 && assetRoot.back() == '/') assetRoot.pop_back();

  const std::string scheme(kPageScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Module scripts are fetched in CORS mode, which a custom scheme has to be enabled for.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // WebKit keeps the SchemeData for as long as the handler may run and releases it through
  // FreeSchemeData.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), Serve,
                                         new SchemeData{std::move(assetRoot)}, FreeSchemeData);
}

}  // namespace framehold::shell
