#include "platform/page_painting.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/linux/page_painting.h"

namespace mavo::platform {
namespace gtk {
namespace {

// Whether a folder holds an entry that `is_device` takes for a graphics device.
template <typename Test>
bool holds(const std::filesystem::path& folder, Test is_device) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (is_device(it->path().filename().string())) return true;
  return false;
}

}  // namespace

bool gl_is_software(const std::filesystem::path& dev, const char* always_software) {
  if (always_software && *always_software && std::strcmp(always_software, "0") != 0 &&
      std::strcmp(always_software, "false") != 0)
    return true;
  // A card or render node of the kernel's graphics drivers.
  if (holds(dev / "dri", [](const std::string& name) { return name.starts_with("card") || name.starts_with("renderD"); }))
    return false;
  // NVIDIA's own driver draws through its nodes even where its DRM module is not loaded.
  return !holds(dev, [](const std::string& name) {
    return name.size() > 6 && name.starts_with("nvidia") && std::isdigit(static_cast<unsigned char>(name[6]));
  });
}

}  // namespace gtk

void choose_page_painting() {
  if (gtk::gl_is_software("/dev", std::getenv("LIBGL_ALWAYS_SOFTWARE")))
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace mavo::platform
