// A short soak: the core of the soak bench for two simulated minutes of random
// events (keys, menu walks, serial commands, F1, reference and 1-PPS changes),
// with the bench's checks asserted. Speed and memory are the bench's figures.
#include <gtest/gtest.h>

#include "soak_run.h"

namespace {

using sim::kSecond;

TEST(Soak, TwoMinutesOfRandomEventsKeepEveryCheck) {
  soak::SoakRun run({120 * kSecond, 7, 12 * kSecond});
  run.run({}, 60 * kSecond);
  const soak::SoakFigures f = run.figures();

  EXPECT_GE(f.events, 5u);
  EXPECT_GT(f.steady_results, 10u);
  EXPECT_LT(f.longest_idle_gap, soak::SoakRun::kIdleGapLimit);
  EXPECT_EQ(f.lost_results, 0u);
  EXPECT_EQ(f.hardware_faults, 0u);
  const auto failure = run.first_failure();
  EXPECT_FALSE(failure) << *failure;
}

}  // namespace
