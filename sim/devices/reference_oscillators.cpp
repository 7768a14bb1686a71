/*
 * Chooses which of two reference sources feeds the clock input and shows on a port line whether
 * the external one is present. Setting a source, power-on and a change of the select pin lead to
 * update(), which sets both outputs afresh from the stored sources.
 */
#include "reference_oscillators.h"

namespace sim {

ReferenceOscillators::ReferenceOscillators(GpioPort& gpiob, ClockSignal& oscillator_input,
                                           EventQueue& events)
    : gpiob_(gpiob), input_(oscillator_input), events_(events), driver_(gpiob.attach_driver()) {
  gpiob_.add_listener(1u << kSelectPin, [this](int, bool) { update(); });
}

void ReferenceOscillators::set_internal(std::optional<ReferenceSource> source) {
  internal_ = source;
  update();
}

void ReferenceOscillators::set_external(std::optional<ReferenceSource> source) {
  external_ = source;
  update();
}

void ReferenceOscillators::power_on() {
  update();
}

void ReferenceOscillators::update() {
  // The presence line: driven high by a connected reference, pulled low on the board otherwise.
  gpiob_.drive(
      driver_, kPresencePin,
      external_ ? PinDrive{DriveStrength::Strong, true} : PinDrive{DriveStrength::Medium, false});
  const auto& selected = external_selected() ? external_ : internal_;
  const bool signal = selected && selected->running;
  // true_hz() is read only for a source that is present and running; otherwise the input gets a
  // default Rate.
  input_.set_rate(events_.now(), signal ? Rate::from_hz(selected->true_hz()) : Rate());
}

}  // namespace sim
