// Tests of the soak's observers on made-up sequences: the idle step's gaps with
// and without passes charged by the exact skips, the cadence of results with a
// lost one, a change and a steady stretch, the judgement of value texts, the
// book of checks and the watch on RAM against the EEPROM.
#include "soak_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "soak_values.h"

namespace {

using sim::kMillisecond;
using sim::Picoseconds;

// One call of the monitor's entry(): the time the idle step was entered, the passes charged
// without running there, and the time execution went on. With nothing charged, resumed equals
// entry in these cases.
struct IdleEntry {
  Picoseconds entry;
  uint64_t charged;
  Picoseconds resumed;
};

// The name becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores.
struct IdleCase {
  const char* name;
  std::vector<IdleEntry> entries;
  Picoseconds longest;
};

class IdleGapTest : public ::testing::TestWithParam<IdleCase> {};

// The entries go in as one sequence in time order, since each gap is measured from where the entry
// before it resumed.
TEST_P(IdleGapTest, LongestGapBetweenPasses) {
  soak::IdleGapMonitor monitor;
  for (const IdleEntry& e : GetParam().entries) monitor.entry(e.entry, e.charged, e.resumed);
  EXPECT_EQ(monitor.longest(), GetParam().longest);
}

// In PlainEntries the gaps are 3, 7 and 2, so 7 is the longest. Charged passes share their span
// evenly: 1000 ps over 10 passes gives 100, which beats the 20 from 1000 to 1020. In
// AGapAfterCharging the passes take 40 / 4 = 10 each, but from the resume at 40 to the entry at
// 300 it is 260.
INSTANTIATE_TEST_SUITE_P(
    Sequences, IdleGapTest,
    ::testing::Values(IdleCase{"OneEntryIsNoGap", {{5, 0, 5}}, 0},
                      IdleCase{"PlainEntries", {{0, 0, 0}, {3, 0, 3}, {10, 0, 10}, {12, 0, 12}}, 7},
                      // 10 passes charged over 1000 ps: 100 ps each, then the next entry 20 later.
                      IdleCase{
                          "ChargedPassesAreWholePasses", {{0, 10, 1000}, {1020, 0, 1020}}, 100},
                      IdleCase{"AGapAfterCharging", {{0, 4, 40}, {300, 0, 300}}, 260}),
    [](const auto& info) { return info.param.name; });

TEST(IdleGap, ARestartForgetsTheLastPass) {
  soak::IdleGapMonitor monitor;
  monitor.entry(0, 0, 0);
  // Without this the step from 0 to 5000 would count as the longest gap; after it, 5000 is a first
  // entry again and only the 10 to the next one remains.
  monitor.restart();
  monitor.entry(5000, 0, 5000);
  monitor.entry(5010, 0, 5010);
  EXPECT_EQ(monitor.longest(), 10);
}

// steady_from is in ms like the results. Here steady counts only the results from that time on,
// while the cadence's results() counts those before it too.
struct CadenceCase {
  const char* name;
  Picoseconds steady_from;
  std::vector<Picoseconds> results;  // in ms
  uint64_t lost;
  uint64_t steady;
};

class CadenceTest : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(CadenceTest, CountsLostResultsWhileSteady) {
  soak::ResultCadence cadence;
  // The second argument is the interval expected between results, 1000 ms in every case.
  cadence.steady_from(GetParam().steady_from * kMillisecond, 1000 * kMillisecond);
  for (Picoseconds ms : GetParam().results) cadence.result(ms * kMillisecond);
  EXPECT_EQ(cadence.lost(), GetParam().lost);
  EXPECT_EQ(cadence.steady_results(), GetParam().steady);
  EXPECT_EQ(cadence.results(), GetParam().results.size());
}

// The allowed lateness lies between two cases: a gap of 1250 ms loses nothing, one of 1400 ms
// loses one. A longer gap loses the whole intervals it spans less one: 4001 ms is four intervals,
// so three results are missing. kNever is divided by kMillisecond because the test multiplies it
// back.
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

// A gap still open is one loss when looked at, and the result that ends it
// adds only those it did not count; a first result late after the change counts too.
TEST(Cadence, AnOpenGapCountsWhenLookedAtAndOnlyOnce) {
  soak::ResultCadence cadence;
  cadence.steady_from(0, 1000 * kMillisecond);
  cadence.result(1000 * kMillisecond);
  cadence.look(2000 * kMillisecond);
  EXPECT_EQ(cadence.lost(), 0u);
  cadence.look(3000 * kMillisecond);
  EXPECT_EQ(cadence.lost(), 1u);
  // The loss carries the time of the look that found it, not the time the result was due.
  EXPECT_EQ(cadence.first_loss_at(), 3000 * kMillisecond);
  cadence.look(4000 * kMillisecond);
  EXPECT_EQ(cadence.lost(), 1u);
  // The gap from 1000 to 5000 ms misses the results at 2000, 3000 and 4000; one was counted by the
  // look, so two are added.
  cadence.result(5000 * kMillisecond);
  EXPECT_EQ(cadence.lost(), 3u);
  cadence.look(5500 * kMillisecond);
  EXPECT_EQ(cadence.lost(), 3u);

  // A new steady stretch keeps the total of 3 but drops the old reference point: the 7 s since the
  // last result are not counted, only the 2 s from 10000 to 12000, which miss one.
  cadence.steady_from(10000 * kMillisecond, 1000 * kMillisecond);
  cadence.result(12000 * kMillisecond);
  EXPECT_EQ(cadence.lost(), 4u) << "the first result, 2 s after the change";
}

struct JudgeCase {
  const char* name;
  const char* text;
  soak::Expectation expected;
  soak::Verdict verdict;
  // GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
  // instead of the raw bytes.
  friend void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.name; }
};

using sim::Quantity;
using soak::Verdict;

constexpr double kGate = 1.0;

// The exponent argument says which quantity a text without a unit, such as 1.0000000E-6, stands
// for; texts with a unit are judged by the unit.
soak::Expectation at(std::optional<double> hz, Quantity exponent = Quantity::Frequency,
                     double pulses = 1.0, bool comma = false) {
  return {hz, exponent, pulses, comma, soak::relative_error_over(kGate)};
}

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, ReadsTheTextAgainstTheInput) {
  EXPECT_EQ(soak::judge(GetParam().text, GetParam().expected), GetParam().verdict);
}

// One step of the last digit shown is allowed: 1.0000001 MHz passes for 1 MHz, 1.0000002 does not.
// With more digits the relative tolerance decides: at 3 MHz an error of 0.0015 Hz passes, 0.3 Hz
// fails. Speed is hz / pulses * 60, so 1000 Hz at 2 pulses is 30000 rpm. A text that can't be read
// as a value, with the wrong decimal sign or a cut unit, is NoValue and not Wrong.
INSTANTIATE_TEST_SUITE_P(
    Texts, JudgeTest,
    ::testing::Values(
        JudgeCase{"Frequency", "1.0000000 MHz", at(1e6), Verdict::Right},
        JudgeCase{"OneDigitOff", " 1.0000001 MHz ", at(1e6), Verdict::Right},
        JudgeCase{"TwoDigitsOff", "1.0000002 MHz", at(1e6), Verdict::Wrong},
        JudgeCase{"Period", "999.99800 ns", at(1.000002e6), Verdict::Right},
        JudgeCase{"PeriodOfAnotherInput", "999.99800 ns", at(1e6), Verdict::Wrong},
        // Twelve digits: the last ones are beyond the resolution, which the tolerance takes.
        JudgeCase{"BeyondTheResolution", "3.00000000150 MHz", at(3e6), Verdict::Right},
        JudgeCase{"PastTheResolution", "3.00000030000 MHz", at(3e6), Verdict::Wrong},
        JudgeCase{"Speed", "30.000000 krpm", at(1e3, Quantity::Speed, 2.0), Verdict::Right},
        JudgeCase{"SpeedWithOtherPulses", "60.000000 krpm", at(1e3, Quantity::Speed, 2.0),
                  Verdict::Wrong},
        JudgeCase{"Exponent", "1.0000000E-6", at(1e6, Quantity::Period), Verdict::Right},
        JudgeCase{"ExponentOfTheOtherQuantity", "1.0000000E-6", at(1e6), Verdict::Wrong},
        JudgeCase{"Comma", "1,0000000 MHz", at(1e6, Quantity::Frequency, 1.0, true),
                  Verdict::Right},
        JudgeCase{"CommaNotSet", "1,0000000 MHz", at(1e6), Verdict::NoValue},
        JudgeCase{"ValueWithoutInput", "1.0000000 MHz", at(std::nullopt), Verdict::Wrong},
        JudgeCase{"WaitingWithoutInput", "   Signal F1?   ", at(std::nullopt), Verdict::NoValue},
        JudgeCase{"CutAtTheEdge", "1.00000000000 MH", at(1e6), Verdict::NoValue}),
    [](const auto& info) { return info.param.name; });

TEST(CheckBook, KeepsEachChecksFirstFailureAndCountsTheRest) {
  soak::CheckBook book({"a", "b", "c"});
  EXPECT_TRUE(book.all_held());
  EXPECT_FALSE(book.first_failure());
  book.fail("b", 5 * sim::kSecond, "first of b");
  book.fail("b", 6 * sim::kSecond, "second of b");
  book.fail("c", 2 * sim::kSecond, "first of c");
  EXPECT_FALSE(book.all_held());
  // checks() keeps the order of the names given to the constructor.
  EXPECT_EQ(book.checks()[0].failures, 0u);
  EXPECT_EQ(book.checks()[1].failures, 2u);
  EXPECT_EQ(book.checks()[1].first, "first of b");
  EXPECT_EQ(book.checks()[1].first_at, 5 * sim::kSecond);
  // Chosen by time, not by order of the calls: c was reported last, but at 2 s, before b's 5 s.
  EXPECT_EQ(book.first_failure(), "c at 2 s: first of c") << "the earliest of all";
  // A name not given to the constructor is refused, so a mistyped check can't go unnoticed.
  EXPECT_THROW(book.fail("d", 0, ""), std::invalid_argument);
}

// A setting being stored disagrees for a moment; one that lasts a second is reported once.
TEST(SettingsWatch, ReportsADisagreementThatLasts) {
  soak::SettingsWatch watch;
  const sim::Picoseconds s = sim::kSecond;
  EXPECT_FALSE(watch.look(0, "x"));
  EXPECT_TRUE(watch.pending());
  // nullopt means RAM and EEPROM agree; it ends the wait, so the next disagreement starts its
  // second afresh.
  EXPECT_FALSE(watch.look(s / 2, std::nullopt)) << "stored meanwhile";
  EXPECT_FALSE(watch.pending());
  EXPECT_FALSE(watch.look(2 * s, "y"));
  EXPECT_FALSE(watch.look(2 * s + s / 2, "y"));
  // The wait began at 2 s, so 2.5 s is too early and 3 s is exactly enough. Reporting clears the
  // wait, and the look at 3.5 s starts a new one.
  EXPECT_EQ(watch.look(3 * s, "y"), "y");
  EXPECT_FALSE(watch.pending());
  EXPECT_FALSE(watch.look(3 * s + s / 2, "y")) << "counted again from here";
  watch.forget();
  EXPECT_FALSE(watch.pending());
}

}  // namespace
