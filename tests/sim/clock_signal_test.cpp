/*
 * Checks the simulated time base: ClockSignal, which turns a rate that may change into edge counts
 * and edge times, and EventQueue, which delivers callbacks at picosecond times. The clock tests
 * ask in both directions, edges_until for a time and time_of_edge for an edge, and hold the
 * answers against each other. narrow_quotient is compared with plain 128-bit division. The queue
 * is tested first with a small fixed order, then with pseudo-random operations checked against a
 * reference map.
 */
#include "clock_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_queue.h"

namespace sim {
namespace {

TEST(ClockSignal, CountsEdgesExactlyAcrossRateChanges) {
  ClockSignal clock;
  clock.set_rate(0, Rate::from_hz_exact(16000000));  // 62.5 ns period
  EXPECT_EQ(clock.edges_until(62500 - 1), 0u);
  EXPECT_EQ(clock.edges_until(62500), 1u);
  EXPECT_EQ(clock.edges_until(kMillisecond), 16000u);
  clock.set_rate(kMillisecond, Rate::from_hz_exact(170000000));
  EXPECT_EQ(clock.edges_until(2 * kMillisecond), 16000u + 170000u);
  // The edge's time must be the first picosecond at which edges_until includes it, so one
  // picosecond earlier counts one edge less.
  const auto t = clock.time_of_edge(16000u + 170000u);
  ASSERT_TRUE(t);
  EXPECT_LE(*t, 2 * kMillisecond);
  EXPECT_EQ(clock.edges_until(*t), 16000u + 170000u);
  EXPECT_EQ(clock.edges_until(*t - 1), 16000u + 170000u - 1);
}

TEST(ClockSignal, StoppedClockHasNoFutureEdges) {
  ClockSignal clock;
  clock.set_rate(0, Rate::from_hz_exact(1000000));
  // Stops the clock at 2.5 us: the edges at 1 and 2 us have happened, the third would have come at
  // 3 us.
  clock.set_rate(kMicrosecond * 5 / 2, Rate());
  EXPECT_EQ(clock.edges_until(kSecond), 2u);
  EXPECT_FALSE(clock.time_of_edge(3));
}

TEST(ClockSignal, EdgesBeyondAllTimeHaveNoTime) {
  ClockSignal clock;
  clock.set_rate(0, Rate::from_hz_exact(1));  // one edge per 1e12 ps
  EXPECT_EQ(clock.time_of_edge(18446744), 18446744 * kSecond);
  EXPECT_EQ(clock.time_of_edge(18446745), std::nullopt);  // past 2^64 - 1 ps
  EXPECT_EQ(clock.time_of_edge(~uint64_t{0}), std::nullopt);
}

TEST(NarrowQuotient, EqualsTheWideQuotientWheneverItFits) {
  const u128 top = ~u128{0};
  for (const auto& [a, b] : std::vector<std::pair<u128, uint64_t>>{
           {0, 1},
           {u128(kPhasePerCycle) * 5 + 7, kPhasePerCycle},
           {(u128(1) << 64) * 999 + 12345, 1000},
           {(u128(1) << 64) * 1000 - 1, 1000},  // the largest quotient below 2^64
           {top >> 1, ~uint64_t{0}},
           {u128(~uint64_t{0}), 3}}) {
    EXPECT_EQ(narrow_quotient(a, b), static_cast<uint64_t>(a / b));
  }
}

TEST(EventQueue, DeliversInTimeThenSchedulingOrder) {
  EventQueue queue;
  std::string order;
  ScheduledEvent a(queue, [&] { order += 'a'; }), b(queue, [&] { order += 'b'; }),
      c(queue, [&] { order += 'c'; }), x(queue, [&] { order += 'x'; });
  c.schedule(20);
  a.schedule(10);
  b.schedule(10);
  x.schedule(15);
  x.cancel();
  queue.advance_to(19);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(queue.now(), 19u);
  queue.advance_to(25);
  EXPECT_EQ(order, "abc");
}

// Many slots scheduled, moved, cancelled and rescheduled from their own
// callbacks: each delivery is the earliest pending (time, order of scheduling)
// of a plain reference list, and a reschedule to the same time keeps its place.
TEST(EventQueue, DeliversAsASortedListOfWhatIsPendingWouldHaveIt) {
  EventQueue queue;
  std::map<int, std::pair<Picoseconds, uint64_t>> pending;  // the reference: slot -> (due, order)
  uint64_t order = 0, state = 12345;
  // The fixed seed repeats the same run each time; the upper bits are used because the low bits of
  // such a generator have short periods.
  auto random = [&](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  std::vector<std::unique_ptr<ScheduledEvent>> slots;
  // A new order number is given only when the slot was idle or its time changes, so the reference
  // keeps the place of an unchanged one.
  auto reschedule = [&](int i, Picoseconds due) {
    const auto it = pending.find(i);
    if (it == pending.end() || it->second.first != due) pending[i] = {due, ++order};
    slots[i]->reschedule(due);
  };
  int deliveries = 0;
  for (int i = 0; i < 64; ++i) {
    slots.push_back(std::make_unique<ScheduledEvent>(queue, [&, i] {
      const auto earliest = std::min_element(pending.begin(), pending.end(),
                                             [](auto& a, auto& b) { return a.second < b.second; });
      ASSERT_EQ(earliest->first, i);
      ASSERT_EQ(earliest->second.first, queue.now());
      // Erased before the possible reschedule below, which would otherwise find the delivered
      // entry and keep its old order number for the same time.
      pending.erase(earliest);
      ++deliveries;
      if (random(3) == 0) reschedule(i, queue.now() + random(50));
    }));
  }
  for (int round = 0; round < 4000; ++round) {
    const int i = static_cast<int>(random(slots.size()));
    if (random(4) == 0) {
      pending.erase(i);
      slots[i]->cancel();
    } else {
      reschedule(i, queue.now() + random(100));
    }
    if (round % 16 == 0) queue.advance_to(queue.now() + random(40));
  }
  // Drains the queue: a delivery reschedules itself only about one time in three, so the chains
  // die out.
  queue.advance_to(kNever - 1);
  EXPECT_TRUE(pending.empty());
  EXPECT_GT(deliveries, 1000);
}

}  // namespace
}  // namespace sim
