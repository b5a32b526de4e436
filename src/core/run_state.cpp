/*
 * Records which page is being started and since when, reads that back for a crash handler, and
 * writes clock times without the C library's time functions. The state lives in one process-wide
 * object made of atomics.
 */
#include "core/run_state.h"

namespace mavo {

void RunState::starting_page(std::string_view label, std::int64_t at_ms) {
  m_starting_page.write(label);
  // An empty label stores 0 whatever at_ms is, so no old start time lingers.
  m_starting_since_ms.store(label.empty() ? 0 : at_ms);
}

std::int64_t RunState::copy_starting_page(char* out, std::size_t size) const noexcept {
  const std::int64_t since = m_starting_since_ms.load();
  m_starting_page.copy(out, size);
  return since;
}

void format_time_of_day(std::int64_t at_ms, long utc_offset_s, char* out) noexcept {
  constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
  std::int64_t ms = (at_ms + static_cast<std::int64_t>(utc_offset_s) * 1000) % kDayMs;
  // The remainder keeps the sign of the dividend: time 0 at offset -3600 gives -3'600'000, which
  // becomes 82'800'000, or 23:00:00.000.
  if (ms < 0) ms += kDayMs;
  const int parts[] = {static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
                       static_cast<int>(ms / 1000 % 60)};
  // Digits are placed by hand because snprintf is not async-signal-safe.
  char* at = out;
  for (int i = 0; i < 3; ++i) {
    if (i) *at++ = ':';
    *at++ = static_cast<char>('0' + parts[i] / 10);
    *at++ = static_cast<char>('0' + parts[i] % 10);
  }
  const int millis = static_cast<int>(ms % 1000);
  *at++ = '.';
  *at++ = static_cast<char>('0' + millis / 100);
  *at++ = static_cast<char>('0' + millis / 10 % 10);
  *at++ = static_cast<char>('0' + millis % 10);
  *at = '\0';
}

namespace {
// Constant-initialised: a handler never meets it half made.
constinit RunState g_run_state{};
}  // namespace

RunState& run_state() { return g_run_state; }

}  // namespace mavo
