// The warnings of a series where its numbers mislead: a step of the input or
// of the readings inside the window, and deviations at the rounding limit of
// the digits shown.
#include "quarlo_stats/warnings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quarlo_stats/analysis.h"

namespace quarlo_stats {
namespace {

// 100 readings a second apart around 1 MHz, white noise of `noise` relative,
// the value of reading i times 1 + change(i); shown in MHz with `digits` digits.
Series readings(double noise, const std::function<double(size_t)>& change, int digits = 12,
                std::optional<double> true_hz = std::nullopt) {
  // The fixed seed gives each call the same noise sequence, so two series with equal noise differ
  // only by their change, and a result repeats from run to run.
  std::mt19937_64 random(7);
  std::normal_distribution<double> gauss(0.0, noise);
  Series series{"F1", Quantity::Frequency, {}};
  for (size_t i = 0; i < 100; ++i) {
    const double hz = 1e6 * (1.0 + change(i) + gauss(random));
    char text[40];
    // Going through text leaves only the digits a display would show. The value in MHz is about 1,
    // one digit before the point, so 8 digits mean 7 decimals and steps of 1e-7.
    std::snprintf(text, sizeof text, "%.*f", digits - 1, hz / 1e6);
    const double shown = std::stod(text) * 1e6;
    // The second number is the weight of the last digit relative to the reading: 8 digits at 1 MHz
    // give 10^-7 / 1 = 1e-7.
    series.readings.push_back({double(i), "F1", Quantity::Frequency, shown, true_hz,
                               ShownDigits{digits, std::pow(10.0, 1 - digits) / (shown / 1e6)}});
  }
  return series;
}

double none(size_t) {
  return 0.0;
}

// A missing warning counts as not saying the part, so the optional is not read when empty.
bool says(const std::optional<std::string>& warning, const std::string& part) {
  return warning && warning->find(part) != std::string::npos;
}

TEST(StepWarning, AStepOfTheReadingsIsNamedWithBothLevelsAndWhereItIs) {
  struct Case {
    const char* what;
    Series series;
    std::vector<std::string> parts;  // empty: no warning
  };
  // A step is placed between the last reading before it and the first after it: i >= 60 gives 59 s
  // and 60 s. In "two steps" the levels are 0, 1e-6 and 3e-6, so the second step, 2e-6, is the
  // largest. The drift adds up to 99 * 1e-8 = 9.9e-7, about as much as the 1e-6 step, but spread
  // over the window it must not be named.
  const Case cases[] = {
      {"noise alone", readings(1e-9, none), {}},
      {"a step of 1e-6 after 60 s",
       readings(1e-9, [](size_t i) { return i >= 60 ? 1e-6 : 0.0; }),
       {"the readings step", "from 1000000", "to 1000001", "between 59 s and 60 s"}},
      {"a step of 20 noise deviations",
       readings(1e-9, [](size_t i) { return i >= 60 ? 2e-8 : 0.0; }),
       {"between 59 s and 60 s"}},
      {"one odd reading", readings(1e-9, [](size_t i) { return i == 60 ? 1e-5 : 0.0; }), {}},
      {"two odd readings apart",
       readings(1e-9, [](size_t i) { return i == 40 || i == 60 ? 1e-5 : 0.0; }),
       {}},
      {"two steps",
       readings(1e-9, [](size_t i) { return i >= 70   ? 3e-6
                                            : i >= 30 ? 1e-6
                                                      : 0.0; }),
       {"(2 steps, the largest)", "between 69 s and 70 s"}},
      {"a drift over the window", readings(1e-9, [](size_t i) { return double(i) * 1e-8; }), {}},
      // Quantized to 8 digits (1e-7), 0.5 digits of noise: the readings flip
      // between neighbouring digits; a step of 5 digits hides in that.
      {"flipping last digits", readings(5e-8, none, 8), {}},
      {"a step of five last digits",
       readings(
           5e-8, [](size_t i) { return i >= 50 ? 5e-7 : 0.0; }, 8),
       {}},
      {"a step of 30 last digits",
       readings(
           5e-8, [](size_t i) { return i >= 50 ? 3e-6 : 0.0; }, 8),
       {"the readings step", "between 49 s and 50 s"}},
      {"the input steps (true_hz)",
       [] {
         // Only true_hz changes, at reading 50, while the readings stay near 1 MHz, so the warning
         // can come from the true input alone.
         Series s = readings(1e-9, none, 12, 1e6);
         for (size_t i = 50; i < s.readings.size(); ++i) s.readings[i].true_hz = 1e7;
         return s;
       }(),
       {"the input steps", "true_hz from 1000000 Hz to 10000000 Hz", "between 49 s and 50 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto warning = step_warning(c.series);
    // Empty parts expect no warning at all; if one comes anyway, its text is printed.
    EXPECT_EQ(warning.has_value(), !c.parts.empty()) << warning.value_or("");
    for (const std::string& part : c.parts) EXPECT_TRUE(says(warning, part)) << *warning;
  }
}

TEST(StepWarning, TooFewReadingsOnEachSideTellNoStep) {
  Series series = readings(1e-9, [](size_t i) { return i >= 3 ? 1e-6 : 0.0; });
  // Leaves 3 readings before the step and 2 after it, too few to call it a step.
  series.readings.resize(5);
  EXPECT_FALSE(step_warning(series));
  series = readings(1e-9, [](size_t i) { return i >= 3 ? 1e-6 : 0.0; });
  // With 3 readings on each side the step is named. The series is built again because the first
  // resize dropped its end.
  series.readings.resize(6);
  EXPECT_TRUE(says(step_warning(series), "between 2 s and 3 s"));
}

TEST(RoundingWarning, DeviationsNearWhatTheLastDigitAloneGivesAreNamed) {
  struct Case {
    const char* what;
    Series series;
    std::vector<std::string> parts;
  };
  // A rounding error spread evenly over one digit has the deviation 1e-7 / sqrt(12) = 2.89e-8.
  // Noise of 1e-10 is a thousandth of the digit, so the readings stay equal and the ADEV is 0;
  // noise of 1e-6 is ten digits and hides the rounding.
  const Case cases[] = {
      // 8 digits at 1 MHz: the last digit is 1e-7, rounding alone 2.9e-8.
      {"readings that never change",
       readings(1e-10, none, 8),
       {"at tau = 1 s to ", "the ADEV, 0.00e+00 at 1 s,", "8 digits shown", "2.89e-08 at tau0"}},
      {"flipping last digits", readings(2e-8, none, 8), {"at tau = 1 s", "8 digits"}},
      {"noise well above the last digit", readings(1e-6, none, 8), {}},
      {"12 digits", readings(1e-9, none, 12), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SeriesAnalysis analysis = analyse(c.series);
    // Without deviations the cases that expect no warning would pass with nothing compared.
    ASSERT_FALSE(analysis.deviations.empty());
    const auto warning = rounding_warning(c.series, analysis.deviations);
    EXPECT_EQ(warning.has_value(), !c.parts.empty()) << warning.value_or("");
    for (const std::string& part : c.parts) EXPECT_TRUE(says(warning, part)) << *warning;
  }
  // The same series as in the first case, which does warn; once the shown digits are gone there is
  // no last digit to compare with.
  Series without_texts = readings(1e-10, none, 8);
  for (Reading& reading : without_texts.readings) reading.shown.reset();
  EXPECT_FALSE(rounding_warning(without_texts, analyse(without_texts).deviations));
}

TEST(SeriesAnalysis, CarriesTheWarnings) {
  // The step is 100 last digits. It alone lifts the ADEV at 1 s to about sqrt(1e-10 / (2 * 99)) =
  // 7e-7, far above the 2.9e-8 of rounding, so the step is the one warning expected.
  const SeriesAnalysis analysis = analyse(readings(
      1e-10, [](size_t i) { return i >= 50 ? 1e-5 : 0.0; }, 8));
  ASSERT_EQ(analysis.warnings.size(), 1u);
  EXPECT_NE(analysis.warnings[0].find("the readings step"), std::string::npos);
  // Noise without a step, far above the last of 12 digits, gives neither warning.
  EXPECT_TRUE(analyse(readings(1e-6, none, 12)).warnings.empty());
}

}  // namespace
}  // namespace quarlo_stats
