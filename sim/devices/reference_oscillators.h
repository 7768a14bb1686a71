// The reference side of the board: the internal reference oscillator, the
// socket for an external reference with its presence line on PB0, and the
// switch that PB8 sets to feed one of them to the controller's oscillator
// input PF0 (1 = external). The switch changes source without a glitch: the
// input keeps its phase and takes the new rate. A source that is off or not
// connected feeds no signal.
//
// Not modelled: drift of the oscillators over time, amplitude, duty cycle.
#pragma once

#include <optional>

#include "clock_signal.h"
#include "gpio_port.h"

namespace sim {

struct ReferenceSource {
  double hz = 10e6;
  double ppm = 0.0;
  bool running = true;  // false: connected (presence line high) but silent
  double true_hz() const { return hz * (1.0 + ppm * 1e-6); }
};

class ReferenceOscillators {
 public:
  static constexpr int kPresencePin = 0;  // PB0
  static constexpr int kSelectPin = 8;    // PB8

  ReferenceOscillators(GpioPort& gpiob, ClockSignal& oscillator_input, EventQueue& events);

  // Internal oscillator: running at the given frequency, or off.
  void set_internal(std::optional<ReferenceSource> source);
  // External reference: connected (clock and presence line) or not.
  void set_external(std::optional<ReferenceSource> source);
  // After a power-on of the controller: drive the lines again.
  void power_on();

  const std::optional<ReferenceSource>& internal() const { return internal_; }
  const std::optional<ReferenceSource>& external() const { return external_; }
  bool external_selected() const { return gpiob_.level(kSelectPin); }

 private:
  void update();

  GpioPort& gpiob_;
  ClockSignal& input_;
  EventQueue& events_;
  int driver_;
  std::optional<ReferenceSource> internal_ = ReferenceSource{};
  std::optional<ReferenceSource> external_;
};

}  // namespace sim
