#pragma once
// Outside text quoted in our own sentences is kept short, and its length counted.
#include <cstddef>
#include <string>
#include <string_view>

namespace mavo {

// Names (commands, shortcuts, plugin operations) quoted in an error sentence.
inline constexpr std::size_t kQuotedNameBytes = 64;
// Any error sentence the bridge answers with.
inline constexpr std::size_t kErrorTextBytes = 300;

// text itself when it fits in max_bytes, else its first bytes, cut between
// two characters, followed by "…".
inline std::string shorten(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Never inside a character: step back over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

// Characters of UTF-8 text, as the sentences that bound a length count them.
inline std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace mavo
