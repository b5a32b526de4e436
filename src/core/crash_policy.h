#pragma once
// Whether a program that crashed starts itself again, and what it tells the
// run that follows. Decided inside a signal handler: nothing here allocates,
// locks or throws.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mavo {

// What one run passes to the next across a restart.
struct CrashRecord {
  int restarts = 0;                  // restarts since window_start_ms
  std::int64_t window_start_ms = 0;  // monotonic clock
  bool previous_came_up = true;      // the run before this one came up (a first start counts as having)
  bool operator==(const CrashRecord&) const = default;
};

enum class CrashOutcome {
  restart,
  quitting,       // the user asked to quit: never started again
  ended_again,    // this run and the one before it ended before they came up
  ended_too_often,
};

struct CrashDecision {
  CrashOutcome outcome;
  CrashRecord next;  // what the restarted run is told
};

// Each crash of a run that came up is answered with one restart, so that
// crashes far apart in a long session are each survived; a run that keeps
// ending after it came up gets this many restarts in this long, and then
// stays ended.
inline constexpr int kMaxRestarts = 8;
inline constexpr std::int64_t kRestartWindowMs = 10 * 60 * 1000;

// came_up: a window of this run has shown (or her page has loaded) since it
// started. A run that ends before that is restarted once; ending again before
// coming up is a start that cannot succeed, and starting it over and over
// helps no one.
constexpr CrashDecision decide_after_crash(const CrashRecord& record, std::int64_t now_ms, bool came_up,
                                           bool quitting) noexcept {
  if (quitting) return {CrashOutcome::quitting, record};
  if (!came_up && !record.previous_came_up) return {CrashOutcome::ended_again, record};
  CrashRecord next = record;
  if (next.restarts == 0 || now_ms - next.window_start_ms >= kRestartWindowMs) {
    next.restarts = 0;
    next.window_start_ms = now_ms;
  }
  if (next.restarts >= kMaxRestarts) return {CrashOutcome::ended_too_often, record};
  ++next.restarts;
  next.previous_came_up = came_up;
  return {CrashOutcome::restart, next};
}

// "restarts,window_start_ms,previous_came_up" into out (NUL-terminated);
// false when it does not fit.
inline bool format_crash_record(const CrashRecord& record, char* out, std::size_t size) noexcept {
  char* const end = out + size;
  char* at = out;
  auto number = [&](std::int64_t n) {
    auto r = std::to_chars(at, end, n);
    if (r.ec != std::errc()) return false;
    at = r.ptr;
    return true;
  };
  auto put = [&](char c) {
    if (at == end) return false;
    *at++ = c;
    return true;
  };
  if (!number(record.restarts) || !put(',') || !number(record.window_start_ms) || !put(',') ||
      !put(record.previous_came_up ? '1' : '0') || !put('\0'))
    return false;
  return true;
}

// The text format_crash_record wrote; nothing for anything else.
inline std::optional<CrashRecord> parse_crash_record(std::string_view text) {
  CrashRecord record;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  auto number = [&](auto& n) {
    auto r = std::from_chars(at, end, n);
    if (r.ec != std::errc() || r.ptr == at) return false;
    at = r.ptr;
    return true;
  };
  auto expect = [&](char c) {
    if (at == end || *at != c) return false;
    ++at;
    return true;
  };
  if (!number(record.restarts) || record.restarts < 0 || !expect(',') || !number(record.window_start_ms) ||
      !expect(','))
    return std::nullopt;
  if (at == end || (*at != '0' && *at != '1')) return std::nullopt;
  record.previous_came_up = *at++ == '1';
  if (at != end) return std::nullopt;
  return record;
}

}  // namespace mavo
