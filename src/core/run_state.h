#pragma once
// What this run of the program has reached, kept where a crash handler can
// read it: atomics and fixed buffers only.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mavo {

// A text one thread writes and a signal handler reads whole: two slots, each
// with a sequence number that is odd while the slot is written. The writer
// fills the slot that is not current and then makes it current; a reader
// copies the current slot and keeps the copy only when its number did not
// move meanwhile. A handler that interrupted the writer itself finds the
// current slot untouched; one on another thread tries again while the writer
// runs on, a few times, and then has none.
template <std::size_t N>
class SignalSafeText {
 public:
  // One writing thread. A text of N bytes or more is dropped (the text becomes empty).
  void write(std::string_view text) noexcept {
    const int next = 1 - m_current.load(std::memory_order_relaxed);
    Slot& slot = m_slots[next];
    const unsigned seq = slot.seq.load(std::memory_order_relaxed);
    slot.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const std::size_t n = text.size() < N ? text.size() : 0;
    for (std::size_t i = 0; i < n; ++i) slot.text[i].store(text[i], std::memory_order_relaxed);
    slot.text[n].store('\0', std::memory_order_relaxed);
    slot.seq.store(seq + 2, std::memory_order_release);
    m_current.store(next, std::memory_order_release);
  }

  // Safe in a signal handler. The last text, NUL-terminated, into out (cut to
  // size); false and an empty out when no whole copy could be made.
  bool copy(char* out, std::size_t size) const noexcept {
    if (size == 0) return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
      const Slot& slot = m_slots[m_current.load(std::memory_order_acquire)];
      const unsigned before = slot.seq.load(std::memory_order_acquire);
      if (before & 1u) continue;
      std::size_t i = 0;
      for (; i + 1 < size && i < N; ++i) {
        const char c = slot.text[i].load(std::memory_order_relaxed);
        if (c == '\0') break;
        out[i] = c;
      }
      out[i] = '\0';
      std::atomic_thread_fence(std::memory_order_acquire);
      if (slot.seq.load(std::memory_order_relaxed) == before) return true;
    }
    out[0] = '\0';
    return false;
  }

 private:
  struct Slot {
    std::atomic<unsigned> seq{0};
    std::array<std::atomic<char>, N + 1> text{};
  };
  std::array<Slot, 2> m_slots{};
  std::atomic<int> m_current{0};
};

class RunState {
 public:
  static constexpr std::size_t kNoteSize = 1024;
  static constexpr std::size_t kLabelSize = 32;

  // Any thread. A window has shown (or her page has loaded) since this run started.
  void came_up() { m_came_up.store(true); }
  // Any thread. A quit has begun: a crash from now on is not a reason to start again.
  void quitting() { m_quitting.store(true); }
  // Main thread. What a restart should bring back of the windows; a longer
  // text than the note holds is dropped (the restart then brings back none).
  void note(std::string_view text) { m_note.write(text); }
  // Main thread. A web process is being started for the page of that label
  // (empty: none is), since wall-clock time at_ms; a crash meanwhile is told
  // as WebKit's end while starting it.
  void starting_page(std::string_view label, std::int64_t at_ms);
  // Any thread. WebKit waits for a new web process to say it is there, since
  // wall-clock time at_ms (0: it waits for none).
  void launching(std::int64_t at_ms) { m_launching_since_ms.store(at_ms); }
  // Main thread, once at start: the local time's offset from UTC, for the
  // handler's times of day.
  void set_utc_offset(long seconds) { m_utc_offset_s.store(seconds); }
  // Any thread. The process id of the model server this run started last
  // (0: none), which a restart hands on: the new run's child too, as the
  // process stays the same. It may have ended since; the new run looks.
  void server_started(int pid) { m_server_pid.store(pid); }

  // Safe in a signal handler.
  bool has_come_up() const noexcept { return m_came_up.load(); }
  bool is_quitting() const noexcept { return m_quitting.load(); }
  long utc_offset() const noexcept { return m_utc_offset_s.load(); }
  std::int64_t launching_since() const noexcept { return m_launching_since_ms.load(); }
  int server_pid() const noexcept { return m_server_pid.load(); }
  // The last note into out, NUL-terminated; empty when there is none.
  void copy_note(char* out, std::size_t size) const noexcept { m_note.copy(out, size); }
  // The page whose web process is being started into out (empty: none), and
  // since when (wall-clock ms).
  std::int64_t copy_starting_page(char* out, std::size_t size) const noexcept;

 private:
  std::atomic<bool> m_came_up{false};
  std::atomic<bool> m_quitting{false};
  std::atomic<long> m_utc_offset_s{0};
  std::atomic<std::int64_t> m_starting_since_ms{0};
  std::atomic<std::int64_t> m_launching_since_ms{0};
  std::atomic<int> m_server_pid{0};
  SignalSafeText<kNoteSize> m_note;
  SignalSafeText<kLabelSize> m_starting_page;
};

// The one of this process.
RunState& run_state();

// "HH:MM:SS.mmm" of a wall-clock time (ms since the epoch) at that offset from
// UTC into out (at least 13 bytes). Safe in a signal handler.
void format_time_of_day(std::int64_t at_ms, long utc_offset_s, char* out) noexcept;

}  // namespace mavo
