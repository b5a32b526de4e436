#pragma once
// Whether this machine's GL is the software rasterizer, as far as can be told
// without loading a driver.
#include <filesystem>

namespace mavo::platform::gtk {

// No graphics device under dev (no card or render node in dev/dri, no
// NVIDIA device node), or Mesa told to draw in software (always_software:
// LIBGL_ALWAYS_SOFTWARE, or null).
bool gl_is_software(const std::filesystem::path& dev, const char* always_software);

}  // namespace mavo::platform::gtk
