// When a crashed run starts the program again, and what it tells the next run.
#include <gtest/gtest.h>

#include <string>

#include "core/crash_policy.h"

namespace mavo {
namespace {

// Checks the restart decision and the text form of its record, both as plain functions of their
// arguments. decide_after_crash takes the last record, the time and two facts about the run, and
// on a restart gives the record for the next run. format_crash_record and parse_crash_record carry
// such a record through text and back. Times are in milliseconds and fixed, so no real clock is
// involved.
constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kNow = 100 * kMinute;

TEST(CrashPolicy, RestartsOnceAfterAStartThatFailsAndAfterEachRunThatCameUp) {
  // A record holds the number of restarts, the start of the window and whether the run came up. A
  // restart inside the window adds one and keeps the start: {1, kNow - kMinute, false} becomes {2,
  // kNow - kMinute, true}. A window exactly kRestartWindowMs old is over, and counting begins
  // again at {1, kNow, true}.
  struct Case {
    const char* what;
    CrashRecord record;
    bool came_up;
    bool quitting;
    CrashOutcome outcome;
    CrashRecord next;  // when restarted
  } cases[] = {
      {"a first run that came up", {}, true, false, CrashOutcome::restart, {1, kNow, true}},
      {"a first run that never came up", {}, false, false, CrashOutcome::restart, {1, kNow, false}},
      {"a restart that came up", {1, kNow - kMinute, false}, true, false, CrashOutcome::restart, {2, kNow - kMinute, true}},
      {"a restart that ended before it came up, after one that did", {1, kNow - kMinute, true}, false, false,
       CrashOutcome::restart, {2, kNow - kMinute, false}},
      {"a restart that ended before it came up, after one that did not either", {1, kNow - kMinute, false}, false,
       false, CrashOutcome::ended_again, {}},
      {"a run the user was quitting", {}, true, true, CrashOutcome::quitting, {}},
      {"a restart the user was quitting", {2, kNow - kMinute, true}, true, true, CrashOutcome::quitting, {}},
      {"the last restart allowed in the window", {kMaxRestarts - 1, kNow - kMinute, true}, true, false,
       CrashOutcome::restart, {kMaxRestarts, kNow - kMinute, true}},
      {"one restart too many in the window", {kMaxRestarts, kNow - kMinute, true}, true, false,
       CrashOutcome::ended_too_often, {}},
      {"as many, but the window is over", {kMaxRestarts, kNow - kRestartWindowMs, true}, true, false,
       CrashOutcome::restart, {1, kNow, true}},
  };
  for (const auto& c : cases) {
    const auto decision = decide_after_crash(c.record, kNow, c.came_up, c.quitting);
    EXPECT_EQ(decision.outcome, c.outcome) << c.what;
    // The next record is looked at only after a restart, as the other outcomes have no next run to
    // tell.
    if (c.outcome == CrashOutcome::restart) {
      EXPECT_EQ(decision.next, c.next) << c.what;
    }
  }
}

TEST(CrashPolicy, ARecordComesBackAsItWasWritten) {
  // 9'007'199'254'740'993 is 2^53 + 1, which a double cannot hold, so a detour through floating
  // point would change it.
  for (const CrashRecord& record :
       {CrashRecord{}, CrashRecord{1, 0, false}, CrashRecord{kMaxRestarts, 9'007'199'254'740'993, true}}) {
    char text[64];
    ASSERT_TRUE(format_crash_record(record, text, sizeof text));
    EXPECT_EQ(parse_crash_record(text), record) << text;
  }
  // "3,123456,1" needs ten characters and a NUL. Too small a buffer must give false, not a
  // shortened record.
  char small[6];
  EXPECT_FALSE(format_crash_record(CrashRecord{3, 123456, true}, small, sizeof small));
}

// The text has to match in full: three fields, the last one 0 or 1, with no sign, space or
// trailing comma.
TEST(CrashPolicy, AnythingElseIsNoRecord) {
  for (const char* text : {"", "1", "1,2", "1,2,", "1,2,3", "1,2,10", "a,2,1", "-1,2,1", "1,,1", "1,2,1,", " 1,2,1"})
    EXPECT_EQ(parse_crash_record(text), std::nullopt) << "'" << text << "'";
}

}  // namespace
}  // namespace mavo
