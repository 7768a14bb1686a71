// Core services of the Cortex-M4 that the firmware uses: interrupt masking,
// barriers, sleep, NVIC and SysTick helpers. Declared here once; the controller
// side implements them with the core's instructions and registers, the simulator
// with its CPU model (board_core.h of each side supplies the definitions).
#pragma once

#include <stdint.h>

#include "board_core.h"
#include "g431_register.h"

void NVIC_SetPriorityGrouping(uint32_t gruppe);
void NVIC_EnableIRQ(IRQn_Type irq);
void NVIC_SetPendingIRQ(IRQn_Type irq);
// Priority 0..15, 0 highest; stored in the upper four bits of the priority byte.
void NVIC_SetPriority(IRQn_Type irq, uint32_t prioritaet);
// Starts SysTick from the core clock with `ticks` counts per period and its interrupt.
uint32_t SysTick_Config(uint32_t ticks);
