#include "core/memory.h"

#include <malloc.h>

namespace mavo {

void return_large_blocks_to_the_system() {
  constexpr int kLargeBlock = 1 << 20;
  // A fixed bound also ends the library's raising of it.
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

}  // namespace mavo
