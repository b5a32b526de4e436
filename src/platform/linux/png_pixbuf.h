#pragma once
// PNG bytes (our own generated icons) to a pixbuf, for window and tray icons.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "platform/linux/gobject_ptr.h"

namespace mavo::platform::gtk {

// Null for empty or unreadable bytes; `why`, when given, says what was wrong.
GObjectPtr<GdkPixbuf> pixbuf_from_png(const std::string& png, std::string* why = nullptr);

}  // namespace mavo::platform::gtk
