// Where the firmware's idle step reaches the simulator (through its entry,
// idle_step_*): the controller sees each entry with the firmware's state, then
// the firmware's own lese_taste_x runs, and the controller is told of the key
// code it returns, if any.
#include <cstdint>

#include "board_port.h"
#include "stm32g431.h"

uint8_t lese_taste_x(void);  // the firmware's idle step

namespace sim {

uint8_t idle_step_from(const void* frame) {
  Stm32g431* controller = BoardPort::bound();
  if (controller != nullptr) controller->idle_step(frame);
  const uint8_t key = lese_taste_x();
  if (controller != nullptr && key != 0) controller->key_taken(key);
  return key;
}

}  // namespace sim
