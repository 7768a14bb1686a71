// What every model of the controller needs from its surroundings: the event
// clock, the hardware log and the interrupt controller.
#pragma once

#include "event_queue.h"
#include "hardware_log.h"
#include "nvic.h"

namespace sim {

struct SimContext {
  EventQueue& events;
  HardwareLog& log;
  Nvic& nvic;

  Picoseconds now() const { return events.now(); }
  void fault(std::string code, std::string detail) const {
    log.fault(now(), std::move(code), std::move(detail));
  }
  void note(std::string code, std::string detail) const {
    log.note(now(), std::move(code), std::move(detail));
  }
  void pend_irq(int irq) const { nvic.set_pending(kFirstIrqException + irq); }
};

}  // namespace sim
