#include "core/memory.h"

#include <malloc.h>

namespace mavo {

void return_large_blocks_to_the_system() {
  constexpr int kLargeBlock = 1 << 20;
  // A fixed bound also ends the library's raising of it.
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

void return_free_pages_to_the_system() { malloc_trim(0); }

AfterBurst::AfterBurst(Schedule schedule, Clock::duration quiet, std::function<void()> release)
    : m_schedule(std::move(schedule)), m_quiet(quiet), m_shared(std::make_shared<Shared>()) {
  m_shared->release = std::move(release);
}

void AfterBurst::poke() {
  const std::uint64_t mine = ++m_shared->pokes;
  // Only the task of the last poke finds the count unchanged.
  m_schedule(m_quiet, [shared = m_shared, mine] {
    if (shared->pokes.load() == mine) shared->release();
  });
}

}  // namespace mavo
