#include "core/run_state.h"

#include <cstring>

namespace mavo {

void RunState::note(std::string_view text) {
  const int next = 1 - m_current.load();
  auto& buffer = m_notes[next];
  const std::size_t n = text.size() < kNoteSize ? text.size() : 0;
  std::memcpy(buffer.data(), text.data(), n);
  buffer[n] = '\0';
  m_current.store(next);
}

const char* RunState::last_note() const noexcept { return m_notes[m_current.load()].data(); }

namespace {
// Constant-initialised: a handler never meets it half made.
constinit RunState g_run_state{};
}  // namespace

RunState& run_state() { return g_run_state; }

}  // namespace mavo
