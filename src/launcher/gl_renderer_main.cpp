// Prints the GL renderer's name for the launcher, which cannot load a driver
// itself (it is linked statically). An empty line: no GL context could be made.
// The launcher takes the first line and ends this program, which a driver may
// keep from ending.
#include <cstdio>

#include "platform/linux/gl_renderer.h"

int main() {
  const std::string name = mavo::platform::gtk::probe_gl_renderer();
  std::printf("%s\n", name.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
