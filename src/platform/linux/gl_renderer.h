#pragma once
// The GL renderer's name, asked of EGL without a window.
#include <string>

namespace mavo::platform::gtk {
// Any thread; slow (the driver loads and compiles its first context). Empty
// when no EGL display or context can be made.
std::string probe_gl_renderer();
}  // namespace mavo::platform::gtk
