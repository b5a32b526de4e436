#pragma once
// What this run of the program has reached, kept where a crash handler can
// read it: atomics and fixed buffers only.
#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace mavo {

class RunState {
 public:
  static constexpr std::size_t kNoteSize = 1024;

  // Any thread. The pages have loaded since this run started.
  void came_up() { m_came_up.store(true); }
  // Any thread. A quit has begun: a crash from now on is not a reason to start again.
  void quitting() { m_quitting.store(true); }
  // Main thread. What a restart should bring back of the windows; a longer
  // text than the note holds is dropped (the restart then brings back none).
  void note(std::string_view text);

  // Safe in a signal handler.
  bool has_come_up() const noexcept { return m_came_up.load(); }
  bool is_quitting() const noexcept { return m_quitting.load(); }
  // The last note, NUL-terminated; empty when there is none.
  const char* last_note() const noexcept;

 private:
  std::atomic<bool> m_came_up{false};
  std::atomic<bool> m_quitting{false};
  // Written on the main thread into the buffer that is not current, then
  // made current: a handler reading the current one never meets a half-written text.
  std::array<std::array<char, kNoteSize>, 2> m_notes{};
  std::atomic<int> m_current{0};
};

// The one of this process.
RunState& run_state();

}  // namespace mavo
