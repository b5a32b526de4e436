#include "platform/linux/launch_context.h"

#include <set>
#include <string>

#include "platform/child_environment.h"

namespace mavo::platform::gtk {

GObjectPtr<GAppLaunchContext> child_launch_context() {
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  // The context starts from the environment as it is now; what a child must
  // not get goes, and what it gets is set as it was at start.
  std::set<std::string> kept;
  for (const auto& entry : child_environment()) {
    const auto eq = entry.find('=');
    kept.insert(entry.substr(0, eq));
    g_app_launch_context_setenv(context.get(), entry.substr(0, eq).c_str(), entry.c_str() + eq + 1);
  }
  OwnedPtr<gchar*, g_strfreev> now(g_get_environ());
  for (gchar** e = now.get(); e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!kept.count(name)) g_app_launch_context_unsetenv(context.get(), name.c_str());
  }
  return context;
}

}  // namespace mavo::platform::gtk
