/*
 * Builds the whole WAV file in one string, writing each number low byte first by shifts, so the
 * result does not depend on the machine's byte order.
 */
#include "core/wav.h"

namespace mavo {

namespace {
void put_u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
}  // namespace

std::string pcm16_wav(std::span<const std::int16_t> samples, int rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const auto hz = static_cast<std::uint32_t>(rate);
  std::string s;
  s.reserve(44 + data_bytes);
  s += "RIFF";
  // Counts what follows this field, the 44-byte header less 8: 100 samples give 200 data bytes and
  // 236 here.
  put_u32(s, 36 + data_bytes);
  s += "WAVEfmt ";
  put_u32(s, 16);
  put_u16(s, 1);  // PCM
  put_u16(s, 1);  // mono
  put_u32(s, hz);
  // Bytes per second, at two bytes a sample: 16000 Hz gives 32000.
  put_u32(s, hz * 2);
  put_u16(s, 2);
  put_u16(s, 16);
  s += "data";
  put_u32(s, data_bytes);
  for (std::int16_t v : samples) put_u16(s, static_cast<std::uint16_t>(v));
  return s;
}

}  // namespace mavo
