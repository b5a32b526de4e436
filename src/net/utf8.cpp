/*
 * Classifies UTF-8 one sequence at a time with scan and builds everything else on that step. Lossy
 * and stream decoding share decode_into, which copies whole characters and substitutes the rest;
 * trimming and UTF-16 counting go through next. StreamDecoder carries undecoded bytes between
 * calls, so finish has to follow the last feed or a cut-off character is lost.
 */
#include "net/utf8.h"

namespace mavo::utf8 {
namespace {

enum class Kind { Valid, Invalid, Incomplete };

struct Scan {
  Kind kind;
  std::size_t length;  // Valid: the character; Invalid: the maximal ill-formed subpart
  char32_t value = 0;
};

// One step of Unicode's well-formed UTF-8 table (Table 3-7).
Scan scan(std::string_view s, std::size_t pos) {
  // Unchecked read: callers must pass pos < s.size().
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {Kind::Valid, 1, lead};
  std::size_t need;
  // Narrowed after E0 and F0 to refuse overlong forms, after ED to refuse surrogates, and after F4
  // to stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) need = 1, value = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) need = 2, value = lead & 0x0F, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) need = 3, value = lead & 0x07, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
  else return {Kind::Invalid, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return {Kind::Incomplete, i};
    const unsigned char b = at(i);
    // The offending byte is left out of the length, so it is scanned again as a lead: E2 41 gives
    // one U+FFFD, then "A".
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {Kind::Invalid, i};
    // E2 82 AC builds 0x2, 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  return {Kind::Valid, need + 1, value};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends the decoded bytes to out; stops before a trailing incomplete
// sequence when keep_tail is set and returns where it stopped.
std::size_t decode_into(std::string_view bytes, std::string& out, bool keep_tail) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Scan r = scan(bytes, pos);
    if (r.kind == Kind::Valid) {
      out.append(bytes.substr(pos, r.length));
    } else if (r.kind == Kind::Incomplete && keep_tail) {
      return pos;
    } else {
      out.append(kReplacement);
    }
    // The length is at least 1, so the loop always advances.
    pos += r.length;
  }
  return pos;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool next(std::string_view text, std::size_t& pos, char32_t& out) {
  if (pos >= text.size()) return false;
  Scan r = scan(text, pos);
  if (r.kind != Kind::Valid) return false;
  out = r.value;
  pos += r.length;
  return true;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = text.size(), pos = 0;
  bool leading = true;
  char32_t c;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!next(text, pos, c)) {
      pos = start + 1, c = 0xFFFD;  // an ill-formed byte is never white space
    }
    if (is_white_space(c)) {
      if (leading) begin = pos;
    } else {
      leading = false;
      // Moves only past non-white characters, so inner spaces stay: " a b " ends with begin 1, end
      // 4.
      end = pos;
    }
  }
  return leading ? std::string() : std::string(text.substr(begin, end - begin));
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0, pos = 0;
  char32_t c;
  while (pos < text.size()) {
    // A failed next leaves pos in place, so it must be stepped here. A truncated E2 82 counts 2
    // units, though decode_lossy makes it one U+FFFD.
    if (!next(text, pos, c)) ++pos, c = 0xFFFD;
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  decode_into(bytes, out, false);
  return out;
}

std::string StreamDecoder::feed(std::string_view piece) {
  m_tail.append(piece);
  std::string text;
  const std::size_t used = decode_into(m_tail, text, true);
  // At most three bytes remain, the start of one character.
  m_tail.erase(0, used);
  return text;
}

std::string StreamDecoder::finish() {
  std::string text = decode_lossy(m_tail);
  m_tail.clear();
  return text;
}

}  // namespace mavo::utf8
