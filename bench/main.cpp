// f1_resolution_bench: runs the counter's firmware on the virtual board for
// each input frequency and resolution mode and prints the spread of the shown
// results next to the quantization limits, and the simulator's speed.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench_options.h"
#include "figure_output.h"
#include "plausibility.h"
#include "point_run.h"
#include "sweep_points.h"

namespace resolution_bench {
namespace {

void print_sweep(const SignalSetup& signal) {
  const auto points = sweep_frequencies(signal);
  for (size_t i = 0; i < points.size(); ++i) std::printf("%zu %.10g\n", i, points[i]);
}

// The rows of one point in the table and the data file; false when a figure
// is implausible and that is to be checked.
class FigureSink {
 public:
  explicit FigureSink(const BenchOptions& options) : options_(options), table_(stdout) {
    const std::string setup = describe_setup(options.signal, options.counts);
    if (!options.no_header) table_.print_header(setup);
    if (!options.data_file.empty()) data_ = std::make_unique<DataFile>(options.data_file, setup);
  }

  bool take(const PointResult& point) {
    bool plausible = true;
    for (const ModeFigures& figures : point.modes) {
      table_.print_row(figures);
      if (data_) data_->write_row(figures);
      const auto fault = implausibility(figures, options_.counts.gate_ms);
      if (options_.check_plausible && fault) {
        std::fprintf(stderr, "f1_resolution_bench: %.10g Hz mode %d: %s\n", point.input_hz,
                     figures.mode, fault->c_str());
        plausible = false;
      }
    }
    return plausible;
  }

 private:
  const BenchOptions& options_;
  ResolutionTable table_;
  std::unique_ptr<DataFile> data_;
};

bool run_sweep(const BenchOptions& options) {
  FigureSink sink(options);
  std::vector<PointResult> points;
  bool plausible = true;
  for (double hz : options.frequencies) {
    SignalSetup signal = options.signal;
    signal.input_hz = hz;
    points.push_back(run_point(signal, options.modes, options.counts));
    plausible = sink.take(points.back()) && plausible;
  }
  for (const PointResult& point : points) {
    print_speed(stdout, "boot to first result", point.input_hz, point.boot);
    print_speed(stdout, "measuring", point.input_hz, point.measuring);
  }
  return plausible;
}

}  // namespace
}  // namespace resolution_bench

int main(int argc, char** argv) {
  auto [options, exit_code] = resolution_bench::parse_options(argc, argv);
  if (exit_code >= 0) return exit_code;
  if (options.list) {
    resolution_bench::print_sweep(options.signal);
    return 0;
  }
  try {
    return resolution_bench::run_sweep(options) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "f1_resolution_bench: %s\n", e.what());
    return 1;
  }
}
