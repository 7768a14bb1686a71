// Where the firmware's idle step reaches the simulator (through its entry,
// idle_step_*): the controller sees each entry with the firmware's state, then
// the firmware's own lese_taste_x runs.
#include <cstdint>

#include "board_port.h"
#include "stm32g431.h"

uint8_t lese_taste_x(void);  // the firmware's idle step

namespace sim {

uint8_t idle_step_from(const void* frame) {
  if (Stm32g431* controller = BoardPort::bound()) controller->idle_step(frame);
  return lese_taste_x();
}

}  // namespace sim
