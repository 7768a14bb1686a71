// The signal sources on the counter's inputs as the panel changes them: F1's
// generator stepped by decades with its ppm and jitter kept, the signals and
// the external reference switched off and on again as they were, the GPS
// receiver's plug, fix, holdover and pulse faults, and the generator prompt,
// which takes the --at actions of the inputs. Everything goes through the
// setters those actions use; each change returns what it did, for the status
// line. It reads the state from the instrument each time, so a change by an
// --at action counts too.
#pragma once

#include <functional>
#include <string>

#include "instrument.h"

namespace quarlo_sim::panel {

class SignalBench {
 public:
  static constexpr double kLowestF1_Hz = 1.0;
  static constexpr double kHighestF1_Hz = 100e6;

  explicit SignalBench(sim::Instrument& instrument);

  std::string step_f1(double factor);
  std::string toggle_f1();
  std::string toggle_external();
  std::string toggle_receiver();
  std::string toggle_fix();
  std::string toggle_holdover();
  std::string miss_pulse();
  std::string add_pulse();
  // An action of the forms f1:, f2:, ext:, int: or pps: (as --at takes them);
  // throws std::invalid_argument with a message for anything else.
  std::string set(const std::string& action);

 private:
  sim::F1Signal f1_now() const;
  // `change` on the receiver when it is plugged in; a note when not.
  std::string with_receiver(const std::function<std::string(sim::PpsReceiver&)>& change);

  sim::Instrument& instrument_;
  sim::F1Signal f1_kept_;  // while F1 is off
  sim::ReferenceSource external_kept_;
};

// The signal as the panel shows it: "1.000000 MHz", then the offset and the
// jitter when they are not 0; "off" for none.
std::string signal_text(const std::optional<sim::F1Signal>& signal);
std::string reference_text(const std::optional<sim::ReferenceSource>& source);
// "unplugged", "locked", "no fix" or "holdover +0.100 ppm".
std::string receiver_text(const sim::PpsReceiver& receiver);
std::string frequency_text(double hz);

}  // namespace quarlo_sim::panel
