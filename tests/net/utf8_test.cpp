// Body pieces to text: whole characters only, replacement for ill-formed bytes.
#include <gtest/gtest.h>

#include "net/utf8.h"

namespace mavo::utf8 {
namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

// In the two-byte split, C3 is held back until A9 completes the character. A tail cut short, E2
// 82, becomes one replacement at finish(), but ED A0 80 becomes three: A0 may not follow ED, so
// each byte is ill-formed by itself.
TEST(StreamDecoder, PiecesToText) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> texts;  // one per piece, then the finish
  } cases[] = {
      {"plain", {"hello", " world"}, {"hello", " world", ""}},
      {"two-byte split", {"caf\xC3", "\xA9!"}, {"caf", "\xC3\xA9!", ""}},
      {"four-byte split thrice", {"\xF0", "\x9F", "\x98", "\x80"}, {"", "", "", "\xF0\x9F\x98\x80", ""}},
      {"invalid byte", {"a\xFF" "b"}, {"a" + kFffd + "b", ""}},
      {"truncated tail", {"ok\xE2\x82"}, {"ok", kFffd}},
      {"surrogate encoding", {"\xED\xA0\x80x"}, {kFffd + kFffd + kFffd + "x", ""}},
      {"lone continuation", {"\x80" "a"}, {kFffd + "a", ""}},
      {"broken then new start", {"\xE2\x82" "a"}, {kFffd + "a", ""}},
      // An invalid byte earlier must not cost the character split at the end.
      {"invalid byte and split tail", {"x\xFFy\xE2\x82", "\xAC"}, {"x" + kFffd + "y", "\xE2\x82\xAC", ""}},
  };
  // A decoder carries held bytes from one feed() to the next, so each row needs its own.
  for (const auto& c : cases) {
    StreamDecoder d;
    std::vector<std::string> got;
    for (const auto& p : c.pieces) got.push_back(d.feed(p));
    got.push_back(d.finish());
    EXPECT_EQ(got, c.texts) << c.name;
    EXPECT_EQ(d.pending(), 0u) << c.name;
  }
}

// F0 announces four bytes and three have come, so pending() counts 3 and only "abc" is handed out.
TEST(StreamDecoder, HoldsAtMostAnIncompleteSequence) {
  StreamDecoder d;
  EXPECT_EQ(d.feed("abc\xF0\x9F\x98"), "abc");
  EXPECT_EQ(d.pending(), 3u);
}

// Trimming also covers multi-byte spaces such as C2 A0, and leaves inner ones alone. The length is
// 5 because a, b and the two-byte character take one UTF-16 unit each and the four-byte one takes
// two.
TEST(WhiteSpace, TrimAndLength) {
  EXPECT_EQ(trim_white_space("  key\n"), "key");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE2\x80\x83key\xE3\x80\x80\t"), "key");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(utf16_length("ab\xC3\xA9\xF0\x9F\x98\x80"), 5u);
  for (char32_t c : {U'\x09', U'\x0A', U'\x0D', U' ', U'\x85', U'\xA0', U'\x1680', U'\x2000', U'\x200A', U'\x2028', U'\x2029',
                     U'\x202F', U'\x205F', U'\x3000'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  // U+200B comes right after the last space of the U+2000 to U+200A run, so it catches a range
  // that ends one too late.
  for (char32_t c : {U'\0', U'\x7F', U'\x200B', U'\xFEFF', U'a'}) EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace mavo::utf8
