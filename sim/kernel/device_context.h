// What a device of the board needs from the simulation: the event clock and the
// hardware log. A device reaches the controller only through pins and clocks.
#pragma once

#include <string>
#include <utility>

#include "event_queue.h"
#include "hardware_log.h"

namespace sim {

struct DeviceContext {
  EventQueue& events;
  HardwareLog& log;

  Picoseconds now() const { return events.now(); }
  void fault(std::string code, std::string detail) const {
    log.fault(now(), std::move(code), std::move(detail));
  }
  void note(std::string code, std::string detail) const {
    log.note(now(), std::move(code), std::move(detail));
  }
};

}  // namespace sim
