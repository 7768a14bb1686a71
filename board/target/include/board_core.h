// Core intrinsics on the Cortex-M4, as single instructions.
#pragma once

// Masks interrupts, orders memory accesses and idles the core; where present, the "memory" clobber
// also stops the compiler from moving ordinary loads and stores across the instruction.
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }
static inline void __DMB(void) { __asm volatile("dmb 0xF" ::: "memory"); }
static inline void __NOP(void) { __asm volatile("nop"); }
static inline void __WFI(void) { __asm volatile("wfi"); }
static inline uint32_t __get_PRIMASK(void) {
  uint32_t r;
  __asm volatile("mrs %0, primask" : "=r"(r));
  return r;
}
// Given the value __get_PRIMASK read before __disable_irq, this leaves interrupts masked if they
// already were, where __enable_irq would unmask them.
static inline void __set_PRIMASK(uint32_t v) { __asm volatile("msr primask, %0" ::"r"(v) : "memory"); }
