// The Allan and the modified Allan deviation: a short series worked by hand,
// the slopes of the textbook noise types, the octave table and tau0.
#include "quarlo_stats/allan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace quarlo_stats {
namespace {

// y = 1 3 2 6 4 gives the phase x = 0 1 4 6 12 16 (units of tau0).
// m = 1: second differences 2 -1 4 -2, squares 25 over 4 terms: ADEV^2 = 25 / (2 * 4);
//        MDEV at m = 1 is the same.
// m = 2: x4 - 2 x2 + x0 = 4, x5 - 2 x3 + x1 = 5: ADEV^2 = (16 + 25) / (2 * 2^2 * 2);
//        one sum of two of them, 9: MDEV^2 = 81 / (2 * 2^4 * 1).
TEST(AllanDeviation, ShortSeriesWorkedByHand) {
  const std::vector<double> y{1, 3, 2, 6, 4};
  struct Case {
    size_t m;
    double adev, mdev;
    size_t adev_terms, mdev_terms;
  };
  for (const Case& c : {Case{1, std::sqrt(25.0 / 8), std::sqrt(25.0 / 8), 4, 4},
                        Case{2, std::sqrt(41.0 / 16), std::sqrt(81.0 / 32), 2, 1}}) {
    SCOPED_TRACE(c.m);
    const auto adev = allan_deviation(y, c.m);
    const auto mdev = modified_allan_deviation(y, c.m);
    ASSERT_TRUE(adev && mdev);
    EXPECT_DOUBLE_EQ(adev->value, c.adev);
    EXPECT_DOUBLE_EQ(mdev->value, c.mdev);
    EXPECT_EQ(adev->terms, c.adev_terms);
    EXPECT_EQ(mdev->terms, c.mdev_terms);
  }
  EXPECT_FALSE(allan_deviation(y, 3));
  EXPECT_FALSE(modified_allan_deviation(y, 3));
}

// White phase noise: the phase is white, y its differences.
std::vector<double> white_phase_noise(size_t n, std::mt19937_64& random) {
  std::normal_distribution<double> phase(0.0, 1e-9);
  std::vector<double> y;
  double previous = phase(random);
  for (size_t i = 0; i < n; ++i) {
    const double next = phase(random);
    y.push_back(next - previous);
    previous = next;
  }
  return y;
}

std::vector<double> white_frequency_noise(size_t n, std::mt19937_64& random) {
  std::normal_distribution<double> frequency(0.0, 1e-9);
  std::vector<double> y;
  for (size_t i = 0; i < n; ++i) y.push_back(frequency(random));
  return y;
}

// A constant offset of y, such as a reference off by a few ppm, changes no deviation.
TEST(AllanDeviation, ConstantOffsetOfTheFrequencyChangesNothing) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 1e-12);
  std::vector<double> y, shifted;
  for (int i = 0; i < 10000; ++i) {
    y.push_back(noise(random));
    shifted.push_back(y.back() + 1e-3);
  }
  for (const size_t m : {1, 16, 512}) {
    SCOPED_TRACE(m);
    const double adev = allan_deviation(y, m)->value;
    const double mdev = modified_allan_deviation(y, m)->value;
    EXPECT_NEAR(allan_deviation(shifted, m)->value, adev, 1e-5 * adev);
    EXPECT_NEAR(modified_allan_deviation(shifted, m)->value, mdev, 1e-5 * mdev);
  }
}

// The least-squares slope of log(deviation) against log(tau).
template <typename DeviationOf>
double log_log_slope(const std::vector<DeviationRow>& rows, DeviationOf deviation_of) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const DeviationRow& row : rows) {
    const double x = std::log(row.tau), y = std::log(deviation_of(row));
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double n = static_cast<double>(rows.size());
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(AllanDeviation, SlopesOfTheTextbookNoiseTypes) {
  struct Case {
    const char* noise;
    std::vector<double> (*make)(size_t, std::mt19937_64&);
    double adev_slope, mdev_slope;
  };
  for (const Case& c : {Case{"white phase", white_phase_noise, -1.0, -1.5},
                        Case{"white frequency", white_frequency_noise, -0.5, -0.5}}) {
    SCOPED_TRACE(c.noise);
    std::mt19937_64 random(20240611);
    const std::vector<double> y = c.make(1 << 15, random);
    std::vector<DeviationRow> rows = octave_deviations(y, 0.5, 4);
    ASSERT_GE(rows.size(), 12u);
    // tau = 4 tau0 to 512 tau0: past the first octaves, where the modified
    // deviation of white frequency noise bends towards its slope.
    rows = {rows.begin() + 2, rows.begin() + 10};
    EXPECT_NEAR(log_log_slope(rows, [](const DeviationRow& r) { return r.adev.value; }),
                c.adev_slope, 0.1);
    EXPECT_NEAR(log_log_slope(rows, [](const DeviationRow& r) { return r.mdev.value; }),
                c.mdev_slope, 0.1);
  }
}

TEST(OctaveDeviations, TausDoubleFromTau0WhileTheModifiedDeviationHasTheTerms) {
  const std::vector<double> y{1, 4, 2, 8, 5, 7, 1, 3, 9, 2, 6, 4, 8, 3, 5, 7, 2, 6, 1, 9};
  struct Case {
    size_t min_terms;
    std::vector<double> taus;
  };
  // 20 values: the modified deviation has 20 - 3m + 2 terms, 19, 16 and 10 at m = 1, 2, 4.
  for (const Case& c : {Case{4, {0.25, 0.5, 1.0}}, Case{11, {0.25, 0.5}}, Case{20, {}}}) {
    SCOPED_TRACE(c.min_terms);
    const std::vector<DeviationRow> rows = octave_deviations(y, 0.25, c.min_terms);
    ASSERT_EQ(rows.size(), c.taus.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      const size_t m = size_t{1} << k;
      EXPECT_DOUBLE_EQ(rows[k].tau, c.taus[k]);
      EXPECT_EQ(rows[k].adev.value, allan_deviation(y, m)->value);
      EXPECT_EQ(rows[k].mdev.value, modified_allan_deviation(y, m)->value);
      EXPECT_EQ(rows[k].adev.terms, 20 - 2 * m + 1);
      EXPECT_EQ(rows[k].mdev.terms, 20 - 3 * m + 2);
    }
  }
}

TEST(MedianSpacing, OfOddAndEvenCountsOfSpacings) {
  EXPECT_DOUBLE_EQ(median_spacing(std::vector<double>{0.0, 1.0, 3.0, 4.0}), 1.0);
  EXPECT_DOUBLE_EQ(median_spacing(std::vector<double>{0.0, 1.0, 2.5, 3.5, 10.0}), 1.25);
  EXPECT_DOUBLE_EQ(median_spacing(std::vector<double>{5.0, 7.0}), 2.0);
}

}  // namespace
}  // namespace quarlo_stats
