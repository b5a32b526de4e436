#include "platform/page_painting.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/linux/page_painting.h"

namespace mavo::platform {
namespace gtk {

bool gl_is_software(const std::filesystem::path& dri, const char* always_software) {
  if (always_software && *always_software && std::strcmp(always_software, "0") != 0 &&
      std::strcmp(always_software, "false") != 0)
    return true;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return false;
  }
  return true;
}

}  // namespace gtk

void choose_page_painting() {
  if (gtk::gl_is_software("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE")))
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace mavo::platform
