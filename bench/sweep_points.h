// The input frequencies of the full sweep, ascending:
// - log-spaced from 1 kHz to 50 MHz;
// - the frequencies at which the nominal 170 MHz clock gives a whole number of
//   ticks per event (1700 down to 5); the offsets of reference and input put
//   the running clock a few hundred Hz away from that whole ratio;
// - the same ratios tuned to a beat of 1.37 Hz against the running 170 MHz
//   clock, where the quantization errors of neighbouring captures are nearly
//   the same and no longer average out.
#pragma once

#include <vector>

#include "bench_counter.h"

namespace resolution_bench {

std::vector<double> sweep_frequencies(const SignalSetup& signal);

}  // namespace resolution_bench
