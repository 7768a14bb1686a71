// One point of the sweep: power on the counter with the input at that
// frequency, wait for the first shown result, set the digits and the gate
// time, then step through the resolution modes in the same power cycle.
#pragma once

#include <vector>

#include "bench_counter.h"
#include "mode_figures.h"
#include "mode_samples.h"
#include "speed_tally.h"

namespace resolution_bench {

struct PointResult {
  double input_hz = 0.0;  // as set
  std::vector<ModeFigures> modes;
  SpeedTally boot;       // power-on to the first shown result
  SpeedTally measuring;  // everything after it
};

PointResult run_point(const SignalSetup& signal, const std::vector<int>& modes,
                      const SampleCounts& counts);

}  // namespace resolution_bench
