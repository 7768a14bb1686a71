// Tests of the soak's observers on made-up sequences: the idle step's gaps with
// and without passes charged by the exact skips, and the cadence of results
// with a lost one, a change and a steady stretch.
#include "soak_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sim::kMillisecond;
using sim::Picoseconds;

// The three arguments of one IdleGapMonitor::entry call, in plain picoseconds: when the idle step
// is entered, how many passes are charged to it, and when it resumes. Without charged passes the
// cases give both times the same value.
struct IdleEntry {
  Picoseconds entry;
  uint64_t charged;
  Picoseconds resumed;
};

struct IdleCase {
  const char* name;
  std::vector<IdleEntry> entries;
  Picoseconds longest;
};

class IdleGapTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleGapTest, LongestGapBetweenPasses) {
  soak::IdleGapMonitor monitor;
  for (const IdleEntry& e : GetParam().entries) monitor.entry(e.entry, e.charged, e.resumed);
  EXPECT_EQ(monitor.longest(), GetParam().longest);
}

// The gaps of PlainEntries are 3, 7 and 2, so 7 is the longest. In AGapAfterCharging four passes
// over 40 ps are 10 each, and the next entry counts from the resumed time: 300 - 40 = 260.
INSTANTIATE_TEST_SUITE_P(
    Sequences, IdleGapTest,
    ::testing::Values(IdleCase{"OneEntryIsNoGap", {{5, 0, 5}}, 0},
                      IdleCase{"PlainEntries", {{0, 0, 0}, {3, 0, 3}, {10, 0, 10}, {12, 0, 12}}, 7},
                      // 10 passes charged over 1000 ps: 100 ps each, then the next entry 20 later.
                      IdleCase{
                          "ChargedPassesAreWholePasses", {{0, 10, 1000}, {1020, 0, 1020}}, 100},
                      IdleCase{"AGapAfterCharging", {{0, 4, 40}, {300, 0, 300}}, 260}),
    [](const auto& info) { return info.param.name; });

// Without the restart the step from 0 to 5000 would be the longest gap; after it the entry at 5000
// is a first one again and 5010 - 5000 = 10 remains.
TEST(IdleGap, ARestartForgetsTheLastPass) {
  soak::IdleGapMonitor monitor;
  monitor.entry(0, 0, 0);
  monitor.restart();
  monitor.entry(5000, 0, 5000);
  monitor.entry(5010, 0, 5010);
  EXPECT_EQ(monitor.longest(), 10);
}

struct CadenceCase {
  const char* name;
  Picoseconds steady_from;
  std::vector<Picoseconds> results;  // in ms
  uint64_t lost;
  uint64_t steady;
};

class CadenceTest : public ::testing::TestWithParam<CadenceCase> {};

// The cadence expects a result each 1000 ms. results() counts those before the steady stretch too,
// so it must equal the whole list even where steady_results() is smaller.
TEST_P(CadenceTest, CountsLostResultsWhileSteady) {
  soak::ResultCadence cadence;
  cadence.steady_from(GetParam().steady_from * kMillisecond, 1000 * kMillisecond);
  for (Picoseconds ms : GetParam().results) cadence.result(ms * kMillisecond);
  EXPECT_EQ(cadence.lost(), GetParam().lost);
  EXPECT_EQ(cadence.steady_results(), GetParam().steady);
  EXPECT_EQ(cadence.results(), GetParam().results.size());
}

// A gap of 1250 ms passes and one of 1400 ms counts one lost result; 4001 ms stands for four
// intervals, so three are lost. NeverSteady divides kNever by kMillisecond because the test
// multiplies it back, which then cannot exceed kNever.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CadenceTest,
    ::testing::Values(CadenceCase{"EveryGate", 0, {1000, 2001, 3002, 4003}, 0, 4},
                      CadenceCase{"WithinTheMargin", 0, {1000, 2250}, 0, 2},
                      CadenceCase{"JustPastTheMargin", 0, {1000, 2400}, 1, 2},
                      CadenceCase{"OneMissing", 0, {1000, 2000, 4000, 5000}, 1, 4},
                      CadenceCase{"ThreeMissing", 0, {1000, 5001}, 3, 2},
                      CadenceCase{"GapsBeforeSteadyDoNotCount", 3000, {0, 2900, 3100, 4100}, 0, 2},
                      CadenceCase{"NeverSteady", sim::kNever / kMillisecond, {0, 9000}, 0, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
