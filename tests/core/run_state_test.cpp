// What a crash handler reads of the run: always a whole note, never one half
// written, and times of day it can print without the C library's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/run_state.h"

namespace mavo {
namespace {

// Notes of one letter repeated, each letter its own length: a copy is whole
// when its letters are all one and as many as that letter's note has.
std::string note_of(int i) { return std::string(static_cast<std::size_t>(40 + (i % 7) * 97), static_cast<char>('a' + i % 7)); }

bool whole(const char* copy) {
  const std::size_t n = std::strlen(copy);
  if (n == 0) return true;  // no whole copy could be made: none is used
  const int letter = copy[0] - 'a';
  if (letter < 0 || letter >= 7 || n != note_of(letter).size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (copy[i] != copy[0]) return false;
  return true;
}

TEST(SignalSafeText, AReaderOnAnotherThreadNeverMeetsAHalfWrittenNote) {
  static SignalSafeText<RunState::kNoteSize> text;
  text.write(note_of(0));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200'000; ++i) text.write(note_of(i));
    done = true;
  });
  int copies = 0, broken = 0, empty = 0;
  char copy[RunState::kNoteSize + 1];
  while (!done || copies < 1000) {
    text.copy(copy, sizeof copy);
    ++copies;
    if (!whole(copy)) ++broken;
    if (!*copy) ++empty;
  }
  writer.join();
  EXPECT_EQ(broken, 0) << "of " << copies << " copies";
  EXPECT_LT(empty, copies);
  text.copy(copy, sizeof copy);
  EXPECT_EQ(std::string(copy), note_of(199'999));
}

TEST(SignalSafeText, ATooLongTextLeavesItEmptyAndACopyIsCutToItsBuffer) {
  SignalSafeText<8> text;
  char copy[16];
  text.write("panel");
  text.copy(copy, sizeof copy);
  EXPECT_STREQ(copy, "panel");
  text.write("companion");  // 9 bytes do not fit in 8
  text.copy(copy, sizeof copy);
  EXPECT_STREQ(copy, "");
  text.write("chat");
  char small[3];
  text.copy(small, sizeof small);
  EXPECT_STREQ(small, "ch");
}

TEST(RunState, TheStartingPageIsReadWithItsTime) {
  RunState state;
  char label[RunState::kLabelSize];
  EXPECT_EQ(state.copy_starting_page(label, sizeof label), 0);
  EXPECT_STREQ(label, "");
  state.starting_page("companion", 1234);
  EXPECT_EQ(state.copy_starting_page(label, sizeof label), 1234);
  EXPECT_STREQ(label, "companion");
  state.starting_page("", 5678);
  EXPECT_EQ(state.copy_starting_page(label, sizeof label), 0);
  EXPECT_STREQ(label, "");
}

TEST(RunState, TimesOfDay) {
  constexpr std::int64_t kHour = 3'600'000;
  struct Case {
    std::int64_t at_ms;
    long offset_s;
    const char* text;
  } cases[] = {
      {0, 0, "00:00:00.000"},
      {13 * kHour + 5 * 60'000 + 9'007, 0, "13:05:09.007"},
      {13 * kHour, 2 * 3600, "15:00:00.000"},
      {kHour + 999, -2 * 3600, "23:00:00.999"},  // the day before, west of UTC
      {1'767'225'599'999, 0, "23:59:59.999"},
      {1'767'225'600'000, 19800, "05:30:00.000"},  // a half-hour zone
  };
  for (const auto& c : cases) {
    char text[16];
    format_time_of_day(c.at_ms, c.offset_s, text);
    EXPECT_STREQ(text, c.text) << c.at_ms << " " << c.offset_s;
  }
}

}  // namespace
}  // namespace mavo
