// The hook on the firmware's idle step on hosts without an entry that captures
// the firmware's registers: no frame, so the idle-pass skip stays off.
#include <cstdint>

namespace sim {
uint8_t idle_step_from(const void* frame);
}

extern "C" uint8_t __wrap__Z12lese_taste_xv() {
  return sim::idle_step_from(nullptr);
}
