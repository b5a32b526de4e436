/*
 * Hooks a web view's permission signal and answers microphone, camera and device-list requests by
 * the address of the page the view shows, leaving other kinds of request to WebKit.
 */
#include "platform/linux/media_permission.h"

namespace mavo::platform::gtk {
namespace {

gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (!media) return FALSE;  // WebKit's default: refused
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_own_page(uri)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

bool is_own_page(std::string_view uri) {
  constexpr std::string_view origin = "mavo://localhost";
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

void answer_media_permissions(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission), nullptr);
}

}  // namespace mavo::platform::gtk
