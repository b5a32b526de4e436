#pragma once
// The one web context both pages share, with the limits its web process keeps.
#include <webkit2/webkit2.h>

namespace mavo::platform::gtk {

// A new context over `manager` (the caller owns the returned reference).
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager);

// The memory limits the context gives its web process (the caller frees them).
WebKitMemoryPressureSettings* new_memory_pressure_settings();

}  // namespace mavo::platform::gtk
