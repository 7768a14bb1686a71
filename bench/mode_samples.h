// Consecutive shown results of one resolution mode, taken over the serial
// line once the clock of that mode has settled: for each result its value,
// the length of its window, its captures and the system clock it ran on.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_counter.h"

namespace resolution_bench {

struct SampleCounts {
  int results = 10;  // results kept per mode
  int skipped = 2;   // results thrown away after the mode command
  int digits = 12;   // digits the kept results must carry
  uint32_t gate_ms = 1000;
};

struct ModeSamples {
  int mode = 0;
  double clock_hz = 0.0;
  std::vector<double> hz;
  std::vector<double> window_s;
  std::vector<double> captures;
  std::vector<double> step_hz;  // one unit in the last shown digit
};

// Sends the mode command and collects `counts.results` results on one clock.
ModeSamples measure_mode(BenchCounter& counter, int mode, const SampleCounts& counts);

}  // namespace resolution_bench
