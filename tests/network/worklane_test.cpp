// The fetch lane's early retries: which waiting entries a success hands
// back, and how an entry that a worker has just taken stays visible until
// that worker has counted it in.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "network/worklane.h"

namespace {

using pos::WorkLane;

WorkLane::Entry Fetch(std::int64_t id, int attempts, bool backingOff) {
  WorkLane::Entry e;
  e.job.id = id;
  e.job.kind = pos::JobKind::kFetch;
  e.job.attempts = attempts;
  e.due = backingOff ? WorkLane::Clock::now() + std::chrono::hours(1) : WorkLane::Clock::time_point{};
  return e;
}

std::vector<std::int64_t> Ids(const std::vector<WorkLane::Entry>& entries) {
  std::vector<std::int64_t> ids;
  for (const WorkLane::Entry& e : entries) ids.push_back(e.job.id);
  return ids;
}

TEST(WorkLaneTest, ASuccessTakesEachEarlierFailedEntryOnceAndLeavesTheRest) {
  WorkLane lane(WorkLane::Order::kDueFirst);
  lane.Push(Fetch(1, 2, true));    // failed, backing off
  lane.Push(Fetch(2, 0, true));    // never tried
  WorkLane::Entry refused = Fetch(3, 1, true);
  refused.refusals = 1;            // refused by the platform: not a network fault
  lane.Push(refused);
  lane.Push(Fetch(4, 1, true));    // arrived after the first success below
  lane.Push(Fetch(5, 1, false));   // failed, due now

  EXPECT_EQ(Ids(lane.TakeEarlyRetries(4)), std::vector<std::int64_t>({1}));
  EXPECT_EQ(Ids(lane.TakeEarlyRetries(6)), std::vector<std::int64_t>({4, 5}));
  EXPECT_TRUE(lane.TakeEarlyRetries(6).empty()) << "one early retry each";
  EXPECT_EQ(lane.Size(), 2u);
}

TEST(WorkLaneTest, AnEntryTakenAndNotYetHandedHoldsBackLaterSuccesses) {
  WorkLane lane(WorkLane::Order::kDueFirst);
  lane.Push(Fetch(1, 1, false));
  lane.Push(Fetch(2, 0, false));
  auto never = [] { return false; };
  auto orders = [](const WorkLane::Entry& e) { return e.job.id == 1; };

  WorkLane::Entry first;
  ASSERT_TRUE(lane.Take(&first, never, orders));
  ASSERT_EQ(first.job.id, 1);
  bool earlierInHand = false;
  EXPECT_TRUE(lane.TakeEarlyRetries(first.arrival + 1, &earlierInHand).empty());
  EXPECT_TRUE(earlierInHand) << "the taken entry was not counted in yet";
  lane.TakeEarlyRetries(first.arrival, &earlierInHand);
  EXPECT_FALSE(earlierInHand) << "only earlier arrivals hold a success back";

  lane.Handed(first.arrival);
  lane.TakeEarlyRetries(first.arrival + 1, &earlierInHand);
  EXPECT_FALSE(earlierInHand);

  // An entry taken without a hold is never reported.
  WorkLane::Entry second;
  ASSERT_TRUE(lane.Take(&second, never, orders));
  lane.TakeEarlyRetries(second.arrival + 1, &earlierInHand);
  EXPECT_FALSE(earlierInHand);
}

}  // namespace
