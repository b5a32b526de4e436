#pragma once
#include <webkit2/webkit2.h>

#include <string_view>

namespace mavo::platform::gtk {
// True for a page of our own: the microphone is offered to nothing else.
bool is_own_page(std::string_view uri);
// Main thread. Answers the view's microphone and device-list requests: yes for
// our own pages, no for any other origin.
void answer_media_permissions(WebKitWebView* view);
}  // namespace mavo::platform::gtk
