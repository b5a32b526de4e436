#pragma once
#include <string_view>

namespace mavo {
// For the start-up benchmark: when MAVO_STARTUP_TRACE is set, writes
// "mavo: <what> at <ms>" to standard error, ms being the wall clock in
// milliseconds since the epoch, so the bench can line host steps up with the
// page's own timeline. Any thread.
void startup_trace(std::string_view what);
}  // namespace mavo
