// Pin writes, microsecond and millisecond waits, and the 1 ms user-interface tick.
#pragma once

#include <stdint.h>

#include "board.h"

// Drives `pin` (0..15) of `port` high when `set` is not 0, else low, through BSRR.
void set_pin(GPIO_TypeDef* port, uint8_t pin, char set);
// Busy-waits `us` microseconds on the free-running TIM4.
void delay_us(uint32_t us);
void delay_ms(uint32_t ms);

// 1 ms tick with LEDs and key sampling on TIM15.
void init_t15(void);
