#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mavo {

// A 16-bit mono PCM WAV file: the 44-byte header, then the samples little-endian.
std::string pcm16_wav(std::span<const std::int16_t> samples, int rate);

}  // namespace mavo
