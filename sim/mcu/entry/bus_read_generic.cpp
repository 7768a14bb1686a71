// board_sim::bus_read on hosts without an entry that captures the firmware's
// registers: no frame, so the polling skip stays off.
#include "board_reg.h"

namespace board_sim {
uint32_t bus_read_from(const void* cell, unsigned width, const void* frame);

uint32_t bus_read(const void* cell, unsigned width) {
  return bus_read_from(cell, width, nullptr);
}
}  // namespace board_sim
