#include "clock_signal.h"

#include <gtest/gtest.h>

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
  const auto t = clock.time_of_edge(16000u + 170000u);
  ASSERT_TRUE(t);
  EXPECT_LE(*t, 2 * kMillisecond);
  EXPECT_EQ(clock.edges_until(*t), 16000u + 170000u);
  EXPECT_EQ(clock.edges_until(*t - 1), 16000u + 170000u - 1);
}

TEST(ClockSignal, StoppedClockHasNoFutureEdges) {
  ClockSignal clock;
  clock.set_rate(0, Rate::from_hz_exact(1000000));
  clock.set_rate(kMicrosecond * 5 / 2, Rate());
  EXPECT_EQ(clock.edges_until(kSecond), 2u);
  EXPECT_FALSE(clock.time_of_edge(3));
}

TEST(EventQueue, DeliversInTimeThenSchedulingOrder) {
  EventQueue queue;
  std::string order;
  queue.schedule(20, [&] { order += 'c'; });
  queue.schedule(10, [&] { order += 'a'; });
  queue.schedule(10, [&] { order += 'b'; });
  const auto cancelled = queue.schedule(15, [&] { order += 'x'; });
  queue.cancel(cancelled);
  queue.advance_to(19);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(queue.now(), 19u);
  queue.advance_to(25);
  EXPECT_EQ(order, "abc");
}

}  // namespace
}  // namespace sim
