// The memory limits her web process keeps: WebKit sheds its caches at every
// check while the process holds more than the conservative share, so that
// share lies above what she holds in steady use (at most 179 MiB measured
// after conversations; bench/soak), and each share set is the one kept.
#include <gtest/gtest.h>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/web_context.h"

namespace mavo {
namespace {

TEST(WebLimits, TheSharesSetAreKeptAndShedOnlyAboveTheSteadyState) {
  platform::gtk::OwnedPtr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> settings(
      platform::gtk::new_memory_pressure_settings());
  const double limit = webkit_memory_pressure_settings_get_memory_limit(settings.get());
  const double shed = webkit_memory_pressure_settings_get_conservative_threshold(settings.get()) * limit;
  const double harder = webkit_memory_pressure_settings_get_strict_threshold(settings.get()) * limit;
  EXPECT_DOUBLE_EQ(shed, 200);
  EXPECT_DOUBLE_EQ(harder, 280);
  EXPECT_GT(shed, 179) << "sheds at every check of steady use";
  EXPECT_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings.get()), 0) << "never ended for its size";
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(settings.get()), 10);
}

}  // namespace
}  // namespace mavo
