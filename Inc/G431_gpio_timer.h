// Pin writes, microsecond and millisecond waits, and the 1 ms user-interface tick.
#pragma once

#include <stdint.h>

#include "board.h"

// Drives `pin` (0..15) of `port` high when `set` is not 0, else low. BSRR sets or
// resets the one bit, so the write is atomic against interrupts. Inline: the
// capture and re-arm interrupts call it at up to 200 000 times a second.
inline void set_pin(GPIO_TypeDef* port, uint8_t pin, char set) {
  port->BSRR = (set != 0) ? (1u << pin) : (1u << (pin + 16u));
}
// Holds the interrupts off (PRIMASK) and returns the state before, for
// gib_interrupts_frei: sections nest. The NMI is not held off.
inline uint32_t sperre_interrupts(void) {
  uint32_t primask = __get_PRIMASK();
  __disable_irq();
  return primask;
}
inline void gib_interrupts_frei(uint32_t zustand) {
  __set_PRIMASK(zustand);
}
// Enables a peripheral clock in `enr` and reads it back, so that the peripheral
// runs before its first access.
void takt_ein(reg32& enr, uint32_t bits);
// Writes the field of `breite` bits that belongs to `pin` in MODER, PUPDR,
// OSPEEDR (2 bits) or AFRL/AFRH (4 bits, pin 0..7 within the register).
void setze_pin_feld(reg32& reg, uint32_t pin, uint32_t breite, uint32_t wert);
// Busy-waits `us` microseconds on the free-running TIM4, to within a count of
// SystemCoreClock at every clock; 0 returns at once. Safe from the tick while
// the foreground waits.
void delay_us(uint32_t us);
void delay_ms(uint32_t ms);

// Remaining on-time in ms of the measurement LED (PB4) and of the 1-PPS LED (PF1);
// loaded by the measurements, counted down by the tick.
extern volatile uint16_t led_cnt;
extern volatile uint16_t gps_led_cnt;
// Last sample of the key lines: bit 0 PA8, bit 1 PA9, bit 2 PA10; 1 = pulled low.
extern volatile uint8_t akt_tasten;

// 1 ms tick with LEDs and key sampling on TIM15; sets the timer up again only
// when SystemCoreClock has changed since the last call.
void init_t15(void);
