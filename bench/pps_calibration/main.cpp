// Calibration benchmark: a counter whose reference is off by a few ppm, a GPS
// receiver with white timing jitter on F2, and a filter of L seconds. Once the
// filter is full, each second's filtered time base is compared with the true
// system clock; the rms relative error is printed next to the limit
// (sqrt(2) sigma + one tick) / L: the mean of L intervals is the span between
// two pulses over L, so only its two end points carry the receiver's error.
// Prints figures and asserts no timing.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <string>

#include "firmware_view.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;

struct Point {
  double jitter_s = 20e-9;
  unsigned length = 10;  // filter length L in s
  unsigned results = 60;
  double reference_ppm = 3.0;
  uint64_t seed = 1;
};

struct Figures {
  unsigned results = 0;
  double rms = 0.0;
  double limit = 0.0;
  double clock_hz = 0.0;
};

// Runs one counter from power-on to `results` full-filter seconds.
class CalibrationRun {
 public:
  explicit CalibrationRun(const Point& point) : point_(point), counter_(config_of(point)) {}

  Figures run() {
    counter_.power_on();
    counter_.run_for(1000 * kMillisecond);
    counter_.serial().send("." + std::to_string(point_.length) + "T.1S");
    // Start-up, start point, dead time and filling, with margin.
    const sim::Picoseconds limit = (point_.length + 30) * kSecond;
    if (!counter_.run_until([this] { return std::string(sim::FirmwareView(counter_).pps_state()) == "full"; },
                            limit, 100 * kMillisecond))
      return {};
    Figures figures;
    double sum2 = 0.0;
    for (unsigned i = 0; i < point_.results; ++i) {
      counter_.run_for(kSecond);
      const double truth = counter_.clock_state().sysclk_hz;
      const double error = sim::FirmwareView(counter_).time_base_hz() / truth - 1.0;
      sum2 += error * error;
      figures.clock_hz = truth;
      ++figures.results;
    }
    figures.rms = std::sqrt(sum2 / figures.results);
    figures.limit = (std::sqrt(2.0) * point_.jitter_s + 1.0 / figures.clock_hz) / point_.length;
    return figures;
  }

 private:
  static sim::InstrumentConfig config_of(const Point& point) {
    sim::InstrumentConfig config;
    config.internal_reference = sim::ReferenceSource{10e6, point.reference_ppm};
    config.pps = sim::PpsConfig{0.0, point.jitter_s, 0.0};
    config.seed = point.seed;
    return config;
  }

  Point point_;
  sim::Instrument counter_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Error of the 1-PPS-calibrated time base against its limit"};
  Point point;
  double jitter_ns = 20.0;
  bool header = true;
  app.add_option("--jitter-ns", jitter_ns, "white jitter of the receiver's pulses, ns rms");
  app.add_option("--length", point.length, "filter length L in s")->check(CLI::Range(10, 1800));
  app.add_option("--results", point.results, "full-filter seconds looked at")
      ->check(CLI::PositiveNumber);
  app.add_option("--ppm", point.reference_ppm, "error of the reference")
      ->check(CLI::Range(-4.5, 4.5));
  app.add_option("--seed", point.seed, "seed of the receiver's noise");
  app.add_flag("!--no-header", header, "leave out the header line");
  CLI11_PARSE(app, argc, argv);
  point.jitter_s = jitter_ns * 1e-9;

  CalibrationRun run(point);
  const Figures f = run.run();
  if (header) std::printf("# jitter_ns length_s results rms_error limit ratio\n");
  if (f.results == 0) {
    std::fprintf(stderr, "the filter did not fill\n");
    return 1;
  }
  std::printf("%g %u %u %.3e %.3e %.2f\n", jitter_ns, point.length, f.results, f.rms, f.limit,
              f.rms / f.limit);
  return 0;
}
