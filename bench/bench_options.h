// The command line of the resolution benchmark: which input frequencies,
// which modes, how many results, the signal set-up and the outputs.
#pragma once

#include <string>
#include <vector>

#include "bench_counter.h"
#include "mode_samples.h"

namespace resolution_bench {

struct BenchOptions {
  std::vector<double> frequencies;  // in the order to run
  std::vector<int> modes{0, 2, 4};
  SampleCounts counts;
  SignalSetup signal;  // input_hz is set per point
  std::string data_file;
  bool list = false;       // print the sweep points and stop
  bool no_header = false;  // table rows only
  bool check_plausible = false;
};

struct ParsedOptions {
  BenchOptions options;
  int exit_code = -1;  // 0 or above: stop with this code
};

ParsedOptions parse_options(int argc, const char* const* argv);

}  // namespace resolution_bench
