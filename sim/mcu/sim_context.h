// What every model of the controller needs from its surroundings: the event
// clock and the hardware log of a device, and the interrupt controller.
#pragma once

#include "device_context.h"
#include "nvic.h"

namespace sim {

struct SimContext : DeviceContext {
  Nvic& nvic;

  void pend_irq(int irq) const { nvic.set_pending(kFirstIrqException + irq); }
};

}  // namespace sim
