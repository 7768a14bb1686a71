// The optional wiring on PA5/PA6 that asks for the 240 MHz clock: a bridge that
// makes PA5 follow PA6, or PA5 tied high or low, or nothing. The wires go
// through resistors, so an output of the controller on PA5 (the display's RS
// line later) overrides them without contention.
#pragma once

#include "gpio_port.h"

namespace sim {

enum class TurboWiring { Open, Bridged, Pa5TiedHigh, Pa5TiedLow };

class TurboBridge {
 public:
  TurboBridge(GpioPort& gpioa, TurboWiring wiring);
  TurboWiring wiring() const { return wiring_; }
  void power_on() { update(); }

 private:
  void update();

  GpioPort& gpioa_;
  TurboWiring wiring_;
  int driver_;
};

}  // namespace sim
