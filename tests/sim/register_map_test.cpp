// The register map the firmware uses, pinned to the reference manual's
// addresses: each register cell of the host's map lands at the manual's address,
// and the simulated controller has the right model there.
#include <gtest/gtest.h>

#include <string>

#include "address_window.h"
#include "g431_register.h"
#include "stm32g431.h"

namespace {

struct ManualAddress {
  const char* name;
  const volatile void* cell;
  uint32_t address;
  const char* model;  // the controller's name of the register there
};

// Cells are reached through the peripheral pointers, as the firmware reaches them.
std::vector<ManualAddress> manual_addresses() {
  return {
      {"RCC_CR", &RCC->CR, 0x40021000u, "RCC+0x00"},
      {"RCC_PLLCFGR", &RCC->PLLCFGR, 0x4002100Cu, "RCC+0x0C"},
      {"RCC_APB2ENR", &RCC->APB2ENR, 0x40021060u, "RCC+0x60"},
      {"FLASH_ACR", &FLASH->ACR, 0x40022000u, "FLASH+0x00"},
      {"PWR_CR5", &PWR->CR5, 0x40007080u, "PWR+0x80"},
      {"GPIOA_IDR", &GPIOA->IDR, 0x48000010u, "GPIOA+0x10"},
      {"GPIOB_BSRR", &GPIOB->BSRR, 0x48000418u, "GPIOB+0x18"},
      {"GPIOF_ODR", &GPIOF->ODR, 0x48001414u, "GPIOF+0x14"},
      {"GPIOA_AFRH", &GPIOA->AFR[1], 0x48000024u, "GPIOA+0x24"},
      {"TIM2_CCR2", &TIM2->CCR2, 0x40000038u, "TIM2+0x38"},
      {"TIM4_SR", &TIM4->SR, 0x40000810u, "TIM4+0x10"},
      {"TIM6_PSC", &TIM6->PSC, 0x40001028u, "TIM6+0x28"},
      {"TIM7_ARR", &TIM7->ARR, 0x4000142Cu, "TIM7+0x2C"},
      {"TIM8_CCR4", &TIM8->CCR4, 0x40013440u, "TIM8+0x40"},
      {"TIM15_DIER", &TIM15->DIER, 0x4001400Cu, "TIM15+0x0C"},
      {"TIM17_TISEL", &TIM17->TISEL, 0x4001485Cu, "TIM17+0x5C"},
      {"TIM17_OR1", &TIM17->OR1, 0x40014868u, "TIM17+0x68"},
      {"DAC1_DHR12R1", &DAC1->DHR12R1, 0x50000808u, "DAC1+0x08"},
      {"DAC1_MCR", &DAC1->MCR, 0x5000083Cu, "DAC1+0x3C"},
      {"USART2_BRR", &USART2->BRR, 0x4000440Cu, "USART2+0x0C"},
      {"USART2_TDR", &USART2->TDR, 0x40004428u, "USART2+0x28"},
      {"SYST_CVR", &SysTick->VAL, 0xE000E018u, "SysTick+0x08"},
      {"NVIC_ISER1", &NVIC->ISER[1], 0xE000E104u, "NVIC+0x04"},
      {"NVIC_IPR54", &NVIC->IP[54], 0xE000E436u, "NVIC+0x336"},
      {"SCB_AIRCR", &SCB->AIRCR, 0xE000ED0Cu, "SCB+0x0C"},
      {"SCB_CPACR", &SCB->CPACR, 0xE000ED88u, "SCB+0x88"},
  };
}

TEST(RegisterMap, EveryCellLiesAtTheManualsAddressOnItsModel) {
  const sim::Stm32g431 mcu;
  for (const ManualAddress& r : manual_addresses()) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(sim::AddressWindow::device_address(const_cast<const void*>(r.cell)), r.address);
    EXPECT_EQ(mcu.describe(r.address), r.model);
  }
}

}  // namespace
