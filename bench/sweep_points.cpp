#include "sweep_points.h"

#include <algorithm>
#include <cmath>

namespace resolution_bench {
namespace {

constexpr double kLowest = 1e3;
constexpr double kHighest = 50e6;
constexpr int kLogSteps = 30;  // 31 points

constexpr double kMidClockHz = 170e6;  // N at a 10 MHz reference
constexpr double kWholeTicks[] = {1700, 170, 100, 34, 17, 10, 5};
// Not a round figure: with a whole number of beats per window every window
// would repeat the error of the one before.
constexpr double kTunedBeatHz = 1.37;

double four_significant_digits(double x) {
  const double scale = std::pow(10.0, std::floor(std::log10(x)) - 3.0);
  return std::round(x / scale) * scale;
}

// The frequency to set so that the true input is `ticks` events below the
// running clock minus the beat.
double tuned_to_beat(double ticks, const SignalSetup& signal) {
  const double running_clock_hz = kMidClockHz * (1.0 + signal.reference_ppm * 1e-6);
  const double true_hz = (running_clock_hz - kTunedBeatHz) / ticks;
  return true_hz / (1.0 + signal.input_ppm * 1e-6);
}

}  // namespace

std::vector<double> sweep_frequencies(const SignalSetup& signal) {
  std::vector<double> points;
  const double ratio = std::log(kHighest / kLowest);
  for (int i = 0; i <= kLogSteps; ++i) {
    points.push_back(four_significant_digits(kLowest * std::exp(ratio * i / kLogSteps)));
  }
  for (double ticks : kWholeTicks) {
    points.push_back(kMidClockHz / ticks);
    points.push_back(tuned_to_beat(ticks, signal));
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

}  // namespace resolution_bench
