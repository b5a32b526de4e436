#pragma once
// UTF-8 helpers shared by the gateway and the vault: Unicode white space,
// lossy decoding and a stream decoder that never splits a character.
#include <cstddef>
#include <string>
#include <string_view>

namespace mavo::utf8 {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Decodes the well-formed character at text[pos] and advances pos past it.
// Returns false (pos unchanged) for an ill-formed or truncated sequence.
bool next(std::string_view text, std::size_t& pos, char32_t& out);

// Removes leading and trailing White_Space characters.
std::string trim_white_space(std::string_view text);

// Length in UTF-16 code units; an ill-formed byte counts as one unit.
std::size_t utf16_length(std::string_view text);

// Every ill-formed subsequence becomes one U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Turns body pieces into text. A character split across pieces comes out whole
// in the later piece; ill-formed bytes become U+FFFD, but an incomplete
// sequence at the end of a piece is kept for the next one in every case.
class StreamDecoder {
 public:
  // Text ready so far (may be empty).
  std::string feed(std::string_view piece);
  // What is left at the end of the stream, decoded lossily.
  std::string finish();
  std::size_t pending() const { return m_tail.size(); }

 private:
  std::string m_tail;
};

}  // namespace mavo::utf8
