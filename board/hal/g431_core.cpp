// NVIC and SysTick helpers of the Cortex-M4, written on the register map only, so
// that the same code drives the real core and the simulated one.
#include "g431_core.h"

// Bits of a priority byte the STM32G4 implements: the upper four.
static const uint32_t PRIO_SCHIEBUNG = 8u - NVIC_PRIO_BITS;
static const uint32_t PRIO_MASKE = (1u << NVIC_PRIO_BITS) - 1u;
static const uint32_t SYSTICK_LOAD_MAX = 0x00FFFFFFu;

static bool ist_geraete_irq(IRQn_Type irq) {
  return static_cast<int32_t>(irq) >= 0 && static_cast<int32_t>(irq) < BOARD_IRQ_COUNT;
}

// System handlers 4..15 (MemManage to SysTick) have a priority byte in SHP; NMI and
// HardFault have fixed priorities.
static bool hat_shp_byte(IRQn_Type irq) {
  int32_t nummer = static_cast<int32_t>(irq);
  return nummer < 0 && (static_cast<uint32_t>(nummer) & 0xFu) >= 4u;
}

static uint32_t shp_index(IRQn_Type irq) {
  return (static_cast<uint32_t>(irq) & 0xFu) - 4u;
}

static uint32_t irq_wort(IRQn_Type irq) {
  return static_cast<uint32_t>(irq) >> 5;
}

static uint32_t irq_bit(IRQn_Type irq) {
  return 1u << (static_cast<uint32_t>(irq) & 0x1Fu);
}

void NVIC_SetPriorityGrouping(uint32_t gruppe) {
  uint32_t aircr = SCB->AIRCR;
  aircr &= ~(0xFFFFu << 16 | SCB_AIRCR_PRIGROUP);  // reads back VECTKEYSTAT, not the key
  aircr |= SCB_AIRCR_VECTKEY | ((gruppe & 7u) << SCB_AIRCR_PRIGROUP_Pos);
  SCB->AIRCR = aircr;
}

// ISER and ISPR act on the bits written as 1 only; a plain write is atomic.
void NVIC_EnableIRQ(IRQn_Type irq) {
  if (ist_geraete_irq(irq)) {
    NVIC->ISER[irq_wort(irq)] = irq_bit(irq);
  }
}

void NVIC_SetPendingIRQ(IRQn_Type irq) {
  if (ist_geraete_irq(irq)) {
    NVIC->ISPR[irq_wort(irq)] = irq_bit(irq);
  }
}

void NVIC_SetPriority(IRQn_Type irq, uint32_t prioritaet) {
  uint8_t byte = static_cast<uint8_t>((prioritaet & PRIO_MASKE) << PRIO_SCHIEBUNG);
  if (ist_geraete_irq(irq)) {
    NVIC->IP[static_cast<uint32_t>(irq)] = byte;
  } else if (hat_shp_byte(irq)) {
    SCB->SHP[shp_index(irq)] = byte;
  }
}

// Core clock as SysTick source, interrupt on, lowest priority until the caller sets its own.
uint32_t SysTick_Config(uint32_t ticks) {
  if (ticks == 0u || ticks - 1u > SYSTICK_LOAD_MAX) {
    return 1u;
  }
  SysTick->LOAD = ticks - 1u;
  NVIC_SetPriority(SysTick_IRQn, PRIO_MASKE);
  SysTick->VAL = 0u;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  return 0u;
}
