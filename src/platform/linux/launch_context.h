#pragma once
// How GIO starts a program for Mavo (a desktop entry, a link's handler):
// with the environment her children get, not her own.
#include <gio/gio.h>

#include "platform/linux/gobject_ptr.h"

namespace mavo::platform::gtk {

// Any thread. A new launch context whose environment is child_environment().
GObjectPtr<GAppLaunchContext> child_launch_context();

}  // namespace mavo::platform::gtk
