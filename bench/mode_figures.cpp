/*
 * Reduces the samples kept for one mode to means, spreads and limits. The mean gate and mean
 * captures come first because the quantization limits are computed from them.
 */
#include "mode_figures.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace resolution_bench {
namespace {

double mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double sum_of_squares(const std::vector<double>& values, double from) {
  double squares = 0.0;
  for (double v : values) squares += (v - from) * (v - from);
  return squares;
}

double sample_std(const std::vector<double>& values) {
  // One value has no spread, and the divisor n - 1 would be zero.
  if (values.size() < 2) return NAN;
  return std::sqrt(sum_of_squares(values, mean(values)) / static_cast<double>(values.size() - 1));
}

// Divides by n, not n - 1, because the reference value is given and not estimated from the
// samples.
double rms_deviation(const std::vector<double>& values, double from) {
  return std::sqrt(sum_of_squares(values, from) / static_cast<double>(values.size()));
}

}  // namespace

ModeFigures evaluate(const ModeSamples& samples, const PointFrequencies& input) {
  const double true_hz = input.true_hz;
  ModeFigures figures;
  figures.set_hz = input.set_hz;
  figures.mode = samples.mode;
  figures.clock_hz = samples.clock_hz;
  const double ticks_per_event = samples.clock_hz / true_hz;
  figures.ticks_fraction = ticks_per_event - std::floor(ticks_per_event);
  figures.captures = mean(samples.captures);
  figures.gate_s = mean(samples.window_s);
  figures.results = samples.hz.size();
  figures.relative_std = sample_std(samples.hz) / true_hz;
  figures.relative_rms_error = rms_deviation(samples.hz, input.ideal_hz) / true_hz;
  const double tick_s = 1.0 / samples.clock_hz;
  // Two edges, each with a rounding error of tick / sqrt(12) rms, add up to tick / sqrt(6). At 170
  // MHz and a 1 s gate that is 5.88 ns / 2.449, or about 2.4e-9.
  figures.two_point_limit = tick_s / (std::sqrt(6.0) * figures.gate_s);
  figures.regression_limit = tick_s / (figures.gate_s * std::sqrt(figures.captures));
  figures.display_limit = mean(samples.step_hz) / std::sqrt(12.0) / true_hz;
  figures.offset_ppm = (mean(samples.hz) / true_hz - 1.0) * 1e6;
  return figures;
}

}  // namespace resolution_bench
