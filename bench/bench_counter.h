// The counter under test: the firmware on the virtual board with one F1 input
// signal and the internal reference, read through its serial line. Runs the
// simulation only as far as the next line, and keeps the speed tally of all
// simulated stretches.
#pragma once

#include <string_view>

#include "instrument.h"
#include "serial_line_listener.h"
#include "speed_tally.h"

namespace resolution_bench {

struct SignalSetup {
  double input_hz = 1e6;
  // The input generator's own offset: not a round figure, so that input and
  // time base are incommensurate as two free-running oscillators are. With
  // round figures on both sides a window holds a whole number of ticks and
  // every window repeats the quantization error of the one before.
  double input_ppm = -0.3217;
  double input_jitter_s = 20e-12;  // white phase jitter, rms
  double reference_hz = 10e6;
  double reference_ppm = 1.5;
  uint64_t seed = 1;
};

class BenchCounter {
 public:
  explicit BenchCounter(const SignalSetup& setup);

  void power_on() { instrument_.power_on(); }
  void send(std::string_view command) { instrument_.serial().send(command); }
  // Runs until the next complete line; throws when none comes in `limit`.
  SerialLine next_line(sim::Picoseconds limit);
  // Throws when the board recorded a hardware fault.
  void check_no_hardware_faults();

  // The input as the model runs it: its rate is held in whole micro-hertz,
  // which at 1 kHz is up to 5e-10 away from the figure set.
  double true_input_hz() { return instrument_.f1_input().source().rate().hz(); }
  const SpeedTally& speed() const { return speed_.tally(); }

 private:
  sim::Instrument instrument_;
  SerialLineListener lines_;
  SpeedClock speed_;
};

}  // namespace resolution_bench
