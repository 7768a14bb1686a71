#include "firmware_vectors.h"

#include "g431_register.h"

// Weak references: a handler missing from the firmware resolves to null.
extern "C" {
void NMI_Handler(void) __attribute__((weak));
void HardFault_Handler(void) __attribute__((weak));
void SysTick_Handler(void) __attribute__((weak));
void TIM1_BRK_TIM15_IRQHandler(void) __attribute__((weak));
void TIM1_TRG_COM_TIM17_IRQHandler(void) __attribute__((weak));
void USART2_IRQHandler(void) __attribute__((weak));
void TIM8_CC_IRQHandler(void) __attribute__((weak));
void TIM6_DAC_IRQHandler(void) __attribute__((weak));
void TIM7_IRQHandler(void) __attribute__((weak));
}

namespace sim {

void install_firmware_vectors(Stm32g431& controller) {
  controller.set_vector(kExceptionNmi, NMI_Handler);
  controller.set_vector(kExceptionHardFault, HardFault_Handler);
  controller.set_vector(kExceptionSysTick, SysTick_Handler);
  const struct {
    int irq;
    Cpu::Handler handler;
  } irqs[] = {
      {TIM1_BRK_TIM15_IRQn, TIM1_BRK_TIM15_IRQHandler},
      {TIM1_TRG_COM_TIM17_IRQn, TIM1_TRG_COM_TIM17_IRQHandler},
      {USART2_IRQn, USART2_IRQHandler},
      {TIM8_CC_IRQn, TIM8_CC_IRQHandler},
      {TIM6_DAC_IRQn, TIM6_DAC_IRQHandler},
      {TIM7_IRQn, TIM7_IRQHandler},
  };
  for (const auto& entry : irqs)
    controller.set_vector(kFirstIrqException + entry.irq, entry.handler);
}

}  // namespace sim
