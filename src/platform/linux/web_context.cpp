#include "platform/linux/web_context.h"

#include "platform/linux/gobject_ptr.h"

namespace mavo::platform::gtk {
namespace {

// WebKit sheds its caches (fonts and glyphs, decoded text, style) while its
// web process holds more than the conservative share of this limit, checked
// every few seconds, and collects harder above the strict share. Left to
// itself the limit is the machine's memory, which a companion never reaches:
// a conversation in many scripts then keeps every font and glyph it ever
// showed. Her web process holds 110 to 135 MiB of its own once started, so
// whatever a conversation adds beyond that is shed again.
constexpr guint kWebProcessLimitMiB = 400;
constexpr double kShedCachesShare = 0.3;    // from 120 MiB
constexpr double kCollectHarderShare = 0.6;  // from 240 MiB
constexpr double kCheckEverySeconds = 10;

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager) {
  OwnedPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), kShedCachesShare);
  webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), kCollectHarderShare);
  webkit_memory_pressure_settings_set_poll_interval(pressure.get(), kCheckEverySeconds);
  return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                         "memory-pressure-settings", pressure.get(), nullptr));
}

}  // namespace mavo::platform::gtk
