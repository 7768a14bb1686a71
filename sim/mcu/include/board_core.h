// Core intrinsics on the host: each is a call into the simulated CPU, which
// charges its cycles, delivers due events and takes pending interrupts.
#pragma once

#include <stdint.h>

void __enable_irq(void);
void __disable_irq(void);
void __DSB(void);
void __ISB(void);
void __DMB(void);
void __NOP(void);
void __WFI(void);
uint32_t __get_PRIMASK(void);
void __set_PRIMASK(uint32_t v);
