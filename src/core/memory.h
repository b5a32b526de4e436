#pragma once
// How the host's heap gives memory back.

namespace mavo {

// Process start, before other threads. Blocks of a mebibyte or more (a
// spoken reply's WAV, a page read, a large call body) are mapped each by
// itself and returned to the system when freed. By default the C library
// raises that bound to the largest block freed so far, so after a few long
// replies every later WAV stays in the heap once freed, and a burst of speech
// leaves the host hundreds of megabytes larger for good.
void return_large_blocks_to_the_system();

}  // namespace mavo
