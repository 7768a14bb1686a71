#include "quarlo_stats/allan.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarlo_stats {
namespace {

// The phase x in units of tau0: x[0] = 0, x[i + 1] = x[i] + y[i] - mean(y). The
// deviations do not see a constant y; without it x stays small and keeps its digits.
std::vector<double> phase_of(std::span<const double> y) {
  const double mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
  std::vector<double> x{0.0};
  for (const double value : y) x.push_back(x.back() + (value - mean));
  return x;
}

// x[i + 2m] - 2 x[i + m] + x[i] for every i where it exists.
std::vector<double> second_differences(const std::vector<double>& x, size_t m) {
  std::vector<double> d;
  for (size_t i = 0; i + 2 * m < x.size(); ++i) d.push_back(x[i + 2 * m] - 2.0 * x[i + m] + x[i]);
  return d;
}

}  // namespace

std::optional<Deviation> allan_deviation(std::span<const double> y, size_t m) {
  const std::vector<double> d = second_differences(phase_of(y), m);
  if (d.empty()) return std::nullopt;
  double squares = 0.0;
  for (const double value : d) squares += value * value;
  const double mm = static_cast<double>(m);
  return Deviation{std::sqrt(squares / (2.0 * mm * mm * static_cast<double>(d.size()))), d.size()};
}

std::optional<Deviation> modified_allan_deviation(std::span<const double> y, size_t m) {
  const std::vector<double> d = second_differences(phase_of(y), m);
  if (d.size() < m) return std::nullopt;
  // Sums of m consecutive second differences from prefix sums.
  std::vector<double> prefix{0.0};
  for (const double value : d) prefix.push_back(prefix.back() + value);
  const size_t terms = d.size() - m + 1;
  double squares = 0.0;
  for (size_t j = 0; j < terms; ++j) {
    const double sum = prefix[j + m] - prefix[j];
    squares += sum * sum;
  }
  const double mm = static_cast<double>(m);
  return Deviation{std::sqrt(squares / (2.0 * mm * mm * mm * mm * static_cast<double>(terms))),
                   terms};
}

std::vector<DeviationRow> octave_deviations(std::span<const double> y, double tau0,
                                            size_t min_terms) {
  std::vector<DeviationRow> rows;
  for (size_t m = 1;; m *= 2) {
    const auto mdev = modified_allan_deviation(y, m);
    if (!mdev || mdev->terms < min_terms) break;
    rows.push_back({tau0 * static_cast<double>(m), *allan_deviation(y, m), *mdev});
  }
  return rows;
}

double median_spacing(std::span<const double> times) {
  std::vector<double> spacings;
  for (size_t i = 1; i < times.size(); ++i) spacings.push_back(times[i] - times[i - 1]);
  std::sort(spacings.begin(), spacings.end());
  const size_t half = spacings.size() / 2;
  return spacings.size() % 2 == 1 ? spacings[half] : (spacings[half - 1] + spacings[half]) / 2.0;
}

}  // namespace quarlo_stats
