// Running requests by id: cancels that arrive early, entries that outlive a replacement.
#include <gtest/gtest.h>

#include "net/net_state.h"

namespace mavo {
namespace {

TEST(RequestRegistry, CancelReachesTheRunningRequest) {
  RequestRegistry r;
  auto token = r.add("a");
  r.cancel("b");
  EXPECT_FALSE(token->cancelled());
  r.cancel("a");
  EXPECT_TRUE(token->cancelled());
  EXPECT_TRUE(r.contains("a"));  // the request removes itself
  r.remove("a", token);
  EXPECT_FALSE(r.contains("a"));
}

TEST(RequestRegistry, CancelBeforeRegistrationStopsTheRequestWhenItArrives) {
  RequestRegistry r;
  r.cancel("early");
  EXPECT_TRUE(r.add("early")->cancelled());
  EXPECT_FALSE(r.add("early")->cancelled());  // the tombstone is used up
  EXPECT_FALSE(r.add("other")->cancelled());
}

TEST(RequestRegistry, TombstonesExpire) {
  RequestRegistry r(std::chrono::seconds(0));
  r.cancel("late");
  EXPECT_FALSE(r.add("late")->cancelled());
}

TEST(RequestRegistry, FinishedRequestLeavesANewerEntryAlone) {
  RequestRegistry r;
  auto older = r.add("same");
  auto newer = r.add("same");
  r.remove("same", older);
  ASSERT_TRUE(r.contains("same"));
  r.cancel("same");
  EXPECT_TRUE(newer->cancelled());
  EXPECT_FALSE(older->cancelled());
  r.remove("same", newer);
  EXPECT_FALSE(r.contains("same"));
}

}  // namespace
}  // namespace mavo
