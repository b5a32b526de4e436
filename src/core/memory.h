#pragma once
// How the host's heap gives memory back.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace mavo {

// Once, early at start-up; any thread, as the C library locks its own
// settings. Blocks of a mebibyte or more (a spoken reply's WAV, a page read,
// a large call body) are mapped each by itself and returned to the system
// when freed. By default the C library raises that bound to the largest block
// freed so far, so after a few long replies every later WAV stays in the heap
// once freed, and a burst of speech leaves the host hundreds of megabytes
// larger for good.
void return_large_blocks_to_the_system();

// Any thread. Hands back the free pages of every thread's heap: smaller
// blocks freed among ones still in use stay mapped otherwise, and each
// thread that unpacked assets keeps a heap of its own.
void return_free_pages_to_the_system();

// Runs `release` once no poke has come for `quiet`: once after a burst of
// work, not once a piece. `schedule` runs a task after a delay (the runtime's
// `after`); the pending tasks may outlive this object.
class AfterBurst {
 public:
  using Clock = std::chrono::steady_clock;
  using Schedule = std::function<void(Clock::duration, std::function<void()>)>;
  AfterBurst(Schedule schedule, Clock::duration quiet, std::function<void()> release);
  // Any thread.
  void poke();

 private:
  struct Shared {
    std::atomic<std::uint64_t> pokes{0};
    std::function<void()> release;
  };
  Schedule m_schedule;
  Clock::duration m_quiet;
  std::shared_ptr<Shared> m_shared;
};

}  // namespace mavo
