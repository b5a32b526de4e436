#include "platform/linux/web_context.h"

#include "platform/linux/gobject_ptr.h"

namespace mavo::platform::gtk {
namespace {

// WebKit sheds its caches (fonts and glyphs, decoded text, style) and asks
// for a collection at every check while its web process holds more than the
// conservative share of this limit, and collects harder above the strict
// share. Left to itself the limit is the machine's memory, which a companion
// never reaches: a conversation in many scripts then keeps every font and
// glyph it ever showed. What her web process holds in steady use, as WebKit
// counts it (anonymous private memory), is 92 to 110 MiB once started and
// 114 to 139 through and after conversations of 100 to 500 turns, once up to
// 179; shedding brings little of that back, so a share inside it shed at
// every check while she idled. The conservative share sits above it: only
// growth beyond is shed.
constexpr guint kWebProcessLimitMiB = 400;
constexpr double kShedCachesShare = 0.5;     // from 200 MiB
constexpr double kCollectHarderShare = 0.7;  // from 280 MiB
constexpr double kCheckEverySeconds = 10;

}  // namespace

WebKitMemoryPressureSettings* new_memory_pressure_settings() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessLimitMiB);
  // Each share must stay below the strict one as it is at the time (0.5 by
  // default): the strict share first, or a conservative one above 0.5 is
  // refused and the default of a third stays.
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kCollectHarderShare);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kShedCachesShare);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kCheckEverySeconds);
  return pressure;
}

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager) {
  OwnedPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure(new_memory_pressure_settings());
  return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                         "memory-pressure-settings", pressure.get(), nullptr));
}

}  // namespace mavo::platform::gtk
