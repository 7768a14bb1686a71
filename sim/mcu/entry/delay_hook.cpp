// Where the firmware's microsecond waits reach the simulator: the other
// modules' calls of delay_us are wrapped (ld --wrap when the firmware is
// linked). When the controller takes them past the timer, each is a busy wait
// of the core for as long as asked; else the firmware's own delay_us polls
// TIM4.
#include <cstdint>

#include "board_port.h"
#include "stm32g431.h"

void delay_us(uint32_t us);  // the firmware's own

extern "C" void __wrap__Z8delay_usj(uint32_t us) {
  sim::Stm32g431* controller = sim::BoardPort::bound();
  if (controller != nullptr && controller->delays_past_the_timer()) {
    controller->cpu().busy_wait(us * sim::kMicrosecond);
    return;
  }
  delay_us(us);
}
