/*
 * Boots a fresh counter, sends the settings once and evaluates the modes in the order given. The
 * speed tally runs on through the whole point, so the boot share is read first and subtracted at
 * the end.
 */
#include "point_run.h"

#include <string>

#include "frequency_line.h"

namespace resolution_bench {
namespace {

constexpr sim::Picoseconds kBootLimit = 30 * sim::kSecond;

}  // namespace

PointResult run_point(const SignalSetup& signal, const std::vector<int>& modes,
                      const SampleCounts& counts) {
  BenchCounter counter(signal);
  PointResult point;
  point.input_hz = signal.input_hz;
  counter.power_on();
  const double true_hz = counter.true_input_hz();
  // With a reference 3 ppm high, a true 10 MHz gives about 9999970 Hz as the third figure.
  const PointFrequencies input{signal.input_hz, true_hz,
                               true_hz / (1.0 + signal.reference_ppm * 1e-6)};
  parse_frequency_line(counter.next_line(kBootLimit).text);
  point.boot = counter.speed();
  counter.send("." + std::to_string(counts.digits) + "E." + std::to_string(counts.gate_ms) + "A");
  for (int mode : modes) {
    point.modes.push_back(evaluate(measure_mode(counter, mode, counts), input));
  }
  point.measuring = counter.speed() - point.boot;
  counter.check_no_hardware_faults();
  return point;
}

}  // namespace resolution_bench
