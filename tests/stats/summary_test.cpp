// The summary of a series and its fractional frequency: mean, sample
// deviation, the relative error against the true input, and the reference.
#include "quarlo_stats/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "quarlo_stats/series.h"

namespace quarlo_stats {
namespace {

// Checks the statistics of a series on inputs small enough to work out by hand. series_of pairs
// each value with the true input at the same index, so both lists need the same length; the
// readings get the times 0, 1, 2 and so on and carry no shown digits. These series go through
// summarize and fractional_frequency, while spread_of takes plain numbers and split_series takes
// readings written out in a mixed order.
Series series_of(Quantity quantity, const std::vector<double>& values,
                 const std::vector<std::optional<double>>& true_hz) {
  Series series{"F1", quantity, {}};
  for (size_t i = 0; i < values.size(); ++i)
    series.readings.push_back(
        {static_cast<double>(i), "F1", quantity, values[i], true_hz[i], std::nullopt});
  return series;
}

TEST(Spread, MeanAndSampleDeviation) {
  // 1 2 3 4: mean 2.5, squares of the deviations 2.25 + 0.25 + 0.25 + 2.25 = 5 over n - 1 = 3.
  const Spread spread = spread_of({1.0, 2.0, 3.0, 4.0});
  EXPECT_EQ(spread.count, 4u);
  EXPECT_DOUBLE_EQ(spread.mean, 2.5);
  EXPECT_DOUBLE_EQ(*spread.deviation, std::sqrt(5.0 / 3.0));
  // Equal readings: their value, and no spread from the rounding of a sum.
  const Spread equal = spread_of(std::vector<double>(9, 9.999975e-07));
  // Compared exactly, since nine equal values added and divided by nine may miss the value in its
  // last bit.
  EXPECT_EQ(equal.mean, 9.999975e-07);
  EXPECT_EQ(*equal.deviation, 0.0);
  const Spread single = spread_of({7.0});
  EXPECT_EQ(single.mean, 7.0);
  // With one reading n - 1 is 0, so the deviation is absent rather than 0 or NaN.
  EXPECT_FALSE(single.deviation);
}

TEST(Summary, RelativeErrorAgainstTheTrueInput) {
  struct Case {
    const char* what;
    Series series;
    // How many readings enter the relative error, which can be fewer than the series holds.
    size_t count;
    // Of the relative error, as fractions. In each case the two errors lie 1 ppm either side of
    // their mean, so the deviation is sqrt((1 + 1) / 1) = sqrt(2) ppm.
    double mean, deviation;
  };
  const Case cases[] = {
      // +1 ppm and -1 ppm: mean 0, deviation sqrt(2e-12 / 1).
      {"frequency", series_of(Quantity::Frequency, {1000001.0, 999999.0}, {1e6, 1e6}), 2, 0.0,
       std::sqrt(2.0) * 1e-6},
      // Against 1 / true_hz = 1 us and 0.5 us: +2 ppm and +4 ppm.
      {"period", series_of(Quantity::Period, {1.000002e-6, 0.500002e-6}, {1e6, 2e6}), 2, 3e-6,
       std::sqrt(2.0) * 1e-6},
      // Only the readings that have a true input: +1 ppm and +3 ppm.
      {"some true", series_of(Quantity::Frequency, {5.0, 1000001.0, 1000003.0}, {{}, 1e6, 1e6}), 2,
       2e-6, std::sqrt(2.0) * 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Summary summary = summarize(c.series);
    // The plain values cover all readings, 3 in "some true", where the relative error counts 2.
    EXPECT_EQ(summary.values.count, c.series.readings.size());
    ASSERT_TRUE(summary.relative_error);
    EXPECT_EQ(summary.relative_error->count, c.count);
    EXPECT_NEAR(summary.relative_error->mean, c.mean, 1e-15);
    EXPECT_NEAR(*summary.relative_error->deviation, c.deviation, 1e-15);
  }
}

TEST(Summary, NoRelativeErrorForSpeedsOrWithoutTrueInput) {
  // The true inputs are set here, so it is the quantity alone that rules the error out.
  EXPECT_FALSE(summarize(series_of(Quantity::Speed, {60.0, 61.0}, {1.0, 1.0})).relative_error);
  EXPECT_FALSE(summarize(series_of(Quantity::Frequency, {60.0, 61.0}, {{}, {}})).relative_error);
}

TEST(FractionalFrequency, ReferenceIsTheTrueInputOnlyWhenEveryReadingHasOne) {
  struct Case {
    const char* what;
    Series series;
    bool against_true;
    // One value for each reading, in order, taken on frequencies even when the readings are
    // periods.
    std::vector<double> y;
  };
  // A single reading without a true input moves the whole series to the mean. That mean is of the
  // frequencies: (1 - 2.5) / 2.5 = -0.6, where inverting the mean period of 0.625 us would give
  // 1.6 MHz instead.
  const Case cases[] = {
      {"frequency, true",
       series_of(Quantity::Frequency, {1000002.0, 999999.0}, {1e6, 1e6}),
       true,
       {2e-6, -1e-6}},
      // 1 / 1.25 us = 800 kHz against 1 MHz; 1 / 0.5 us = 2 MHz against 2 MHz.
      {"period, true",
       series_of(Quantity::Period, {1.25e-6, 0.5e-6}, {1e6, 2e6}),
       true,
       {-0.2, 0.0}},
      // Frequencies 1 and 4 MHz, mean 2.5 MHz.
      {"period, mean", series_of(Quantity::Period, {1e-6, 0.25e-6}, {1e6, {}}), false, {-0.6, 0.6}},
      {"speed, mean", series_of(Quantity::Speed, {90.0, 110.0}, {1.0, 1.0}), false, {-0.1, 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FractionalFrequency fractional = fractional_frequency(c.series);
    EXPECT_EQ(fractional.against_true, c.against_true);
    // Stops the test on a length mismatch, before the loop indexes both lists.
    ASSERT_EQ(fractional.y.size(), c.y.size());
    for (size_t i = 0; i < c.y.size(); ++i) EXPECT_NEAR(fractional.y[i], c.y[i], 1e-12);
  }
}

TEST(SplitSeries, OneSeriesPerInputAndQuantityInAFixedOrder) {
  const std::vector<Reading> readings{{1, "F2", Quantity::Frequency, 10, {}, {}},
                                      {2, "F1", Quantity::Period, 1e-6, {}, {}},
                                      {3, "F1", Quantity::Frequency, 0, {}, {}},
                                      {4, "F1", Quantity::Period, 2e-6, {}, {}}};
  const std::vector<Series> all = split_series(readings);
  ASSERT_EQ(all.size(), 3u);
  // Input and quantity are joined so that one comparison checks both. F1 comes before F2 although
  // F2 was read first, and a reading of 0 still makes a series.
  EXPECT_EQ(all[0].input + std::string(quantity_name(all[0].quantity)), "F1frequency");
  EXPECT_EQ(all[1].input + std::string(quantity_name(all[1].quantity)), "F1period");
  EXPECT_EQ(all[2].input + std::string(quantity_name(all[2].quantity)), "F2frequency");
  ASSERT_EQ(all[1].readings.size(), 2u);
  // The times identify the readings: those of one series keep the order they came in.
  EXPECT_EQ(all[1].readings[0].time_s, 2.0);
  EXPECT_EQ(all[1].readings[1].time_s, 4.0);
}

}  // namespace
}  // namespace quarlo_stats
