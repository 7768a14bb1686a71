// Pin writes and busy waits on the free-running TIM4 microsecond flag; the 1 ms
// tick of TIM15 with LEDs and key sampling.
#include "G431_gpio_timer.h"

#include "board.h"

void set_pin(GPIO_TypeDef* port, uint8_t pin, char set) {
  // BSRR sets or resets the one bit, so the write is atomic against interrupts.
  if (set != 0) {
    port->BSRR = 1u << pin;
  } else {
    port->BSRR = 1u << (pin + 16u);
  }
}

void delay_us(uint32_t us) {
  static uint32_t alter_takt = 0;  // SystemCoreClock for which TIM4 was set up

  if (SystemCoreClock != alter_takt) {
    // One update flag per microsecond; no interrupt, the counter runs freely.
    // The clock goes on before the stop: an unclocked timer ignores writes.
    RCC->APB1ENR1 |= RCC_APB1ENR1_TIM4EN;
    TIM4->CR1 = 0;
    alter_takt = SystemCoreClock;
    TIM4->ARR = SystemCoreClock / 1000000u - 1u;
    TIM4->CR1 = TIM_CR1_CEN;
  }
  TIM4->CNT = 70;
  TIM4->SR = 0;
  while (us > 0) {
    while (TIM4->SR == 0) {
    }
    TIM4->SR = 0;
    us--;
  }
}

void delay_ms(uint32_t ms) {
  delay_us(ms * 1000u);
}

// Placeholder until the 1 ms tick with LEDs and keys is built.
void init_t15(void) {}

// Placeholder until the 1 ms tick with LEDs and keys is built: its interrupt is not enabled yet.
void TIM1_BRK_TIM15_IRQHandler(void) {}
