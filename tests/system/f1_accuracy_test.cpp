// The accuracy of the F1 measurement against its time base: a reference off by
// some ppm shows every value off by as much, and the matching calibration
// offset, set over the serial port in units of 1e-11, takes it out again. And
// the resolution of the modes: two points resolve one tick per window, the
// regression far less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "f1_counter.h"

namespace f1_system {
namespace {

struct AccuracyCase {
  const char* name;
  double reference_ppm;
  const char* settings;
  double input_hz;
  bool corrected;  // the settings carry the offset that matches the reference
  // Relative resolution of the windows beyond the last digit: a 1 s regression
  // resolves about 1e-11, which 12 digits show.
  double resolution;
  friend void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }
};

class ReferenceOffset : public F1CounterTest, public ::testing::WithParamInterface<AccuracyCase> {};

TEST_P(ReferenceOffset, ShowsTheInputAsTheCalibratedTimeBaseSees) {
  const AccuracyCase& c = GetParam();
  sim::InstrumentConfig config = with_signal(c.input_hz);
  config.internal_reference = sim::ReferenceSource{10e6, c.reference_ppm};
  sim::Instrument& counter = power_on(config, c.settings);
  ASSERT_TRUE(run_until_lines(3, 4 * kSecond));
  counter.run_for(5 * kMillisecond);

  // Uncorrected, the counter takes its reference for 10 MHz and sees the input
  // slower by the reference's own error.
  const double shown_hz = c.corrected ? c.input_hz : c.input_hz / (1.0 + c.reference_ppm * 1e-6);
  const std::vector<std::string> lines = counter.serial().lines();
  for (const std::string& line : lines)
    EXPECT_TRUE(shows(line, Quantity::Frequency, shown_hz, c.resolution));
  if (!c.corrected) {
    // Visible: the value misses the true input by far more than its last digit.
    const double half_the_error = 0.5 * std::abs(c.reference_ppm) * 1e-6;
    for (const std::string& line : lines)
      EXPECT_FALSE(shows(line, Quantity::Frequency, c.input_hz, half_the_error)) << line;
  }
  // The display shows the value of the last line, as far as the 16 columns reach.
  EXPECT_EQ(trimmed(counter.display().rows()[0]), lines.back().substr(0, 16));
}

INSTANTIATE_TEST_SUITE_P(
    References, ReferenceOffset,
    ::testing::Values(
        AccuracyCase{"TwoPpmHighUncorrected", 2.0, ".200A", 1e6, false, 0.0},
        AccuracyCase{"TwoPpmHighCorrected", 2.0, ".200A.200000O", 1e6, true, 0.0},
        AccuracyCase{"TwoPpmHighUncorrectedTwelveDigits", 2.0, ".1000A.12E", 1234567.891, false,
                     1e-11},
        AccuracyCase{"TwoPpmHighCorrectedTwelveDigits", 2.0, ".1000A.12E.200000O", 1234567.891,
                     true, 1e-11},
        AccuracyCase{"OneAndAHalfPpmLowUncorrected", -1.5, ".200A", 1234567.891, false, 0.0},
        AccuracyCase{"OneAndAHalfPpmLowCorrected", -1.5, ".200A.-150000O", 1234567.891, true, 0.0},
        AccuracyCase{"CorrectionInSteps", 2.0, ".200A.150000O.50000O", 1234567.891, true, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ResolutionCase {
  const char* name;
  const char* mode;
  // The largest error of the shown values, in ticks of the 200 ms window.
  double at_least_ticks;
  double at_most_ticks;
  friend void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }
};

class WindowResolution : public F1CounterTest,
                         public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(WindowResolution, TwoPointsResolveATickPerWindowTheRegressionFarLess) {
  const ResolutionCase& c = GetParam();
  // A reference a little off (its offset set) keeps the phase of the ticks
  // against the input edges moving from window to window.
  sim::InstrumentConfig config = with_signal(1.3e6);
  config.internal_reference = sim::ReferenceSource{10e6, 0.37};
  sim::Instrument& counter = power_on(config, std::string(".200A.12E.37000O") + c.mode);
  ASSERT_TRUE(run_until_lines(6, 2 * kSecond));
  const double tick = 1.3e6 / (0.2 * kClockMid);
  double largest = 0.0;
  for (const std::string& line : counter.serial().lines()) {
    const auto reading = read_shown_value(line);
    ASSERT_TRUE(reading) << line;
    largest = std::max(largest, std::abs(reading->value - 1.3e6));
  }
  EXPECT_GE(largest, c.at_least_ticks * tick);
  EXPECT_LE(largest, c.at_most_ticks * tick);
}

INSTANTIATE_TEST_SUITE_P(Evaluations, WindowResolution,
                         ::testing::Values(ResolutionCase{"TwoPoints", ".0Z", 0.2, 1.0},
                                           ResolutionCase{"High166", ".1Z", 0.0, 0.05},
                                           ResolutionCase{"High170", ".2Z", 0.0, 0.05},
                                           ResolutionCase{"High171", ".3Z", 0.0, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace f1_system
