/*
 * Advances the simulated instrument until the listener holds a line, times that stretch with the
 * speed clock, and turns a missing line, a framing error or a recorded hardware fault into an
 * exception.
 */
#include "bench_counter.h"

#include <stdexcept>
#include <string>

namespace resolution_bench {
namespace {

constexpr sim::Picoseconds kStep = 10 * sim::kMillisecond;

sim::InstrumentConfig config_for(const SignalSetup& setup) {
  sim::InstrumentConfig config;
  config.internal_reference = sim::ReferenceSource{setup.reference_hz, setup.reference_ppm};
  config.f1 = sim::F1Signal{setup.input_hz, setup.input_ppm, setup.input_jitter_s};
  config.seed = setup.seed;
  return config;
}

}  // namespace

// instrument_ must stay declared before lines_: members are built in declaration order, and the
// listener is constructed from the instrument.
BenchCounter::BenchCounter(const SignalSetup& setup)
    : instrument_(config_for(setup)), lines_(instrument_) {}

SerialLine BenchCounter::next_line(sim::Picoseconds limit) {
  speed_.start(instrument_.now());
  instrument_.run_until([this] { return lines_.has_line(); }, limit, kStep);
  // Stopped before the checks below, so the timed stretch is closed even when they throw.
  speed_.stop(instrument_.now());
  auto line = lines_.take();
  if (!line) {
    throw std::runtime_error("no serial line within " + std::to_string(sim::ps_to_seconds(limit)) +
                             " simulated s");
  }
  if (line->framing_error) throw std::runtime_error("framing error in line '" + line->text + "'");
  return *line;
}

void BenchCounter::check_no_hardware_faults() {
  const auto& faults = instrument_.hardware_faults();
  if (faults.empty()) return;
  throw std::runtime_error("hardware fault " + faults.front().code + ": " + faults.front().detail);
}

}  // namespace resolution_bench
