/*
 * Prints a timed line for one start-up step to standard error, or returns at once when tracing is
 * off.
 */
#include "shell/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace mavo {

void startup_trace(std::string_view what) {
  // The environment is read once, at the first call.
  static const bool on = std::getenv("MAVO_STARTUP_TRACE") != nullptr;
  if (!on) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(now).count();
  std::fprintf(stderr, "mavo: %.*s at %.1f\n", static_cast<int>(what.size()), what.data(), ms);
  std::fflush(stderr);
}

}  // namespace mavo
