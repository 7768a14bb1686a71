// Register map of the STM32G431 for the resources this counter uses: peripheral
// layouts with the manual's register names and byte offsets, base addresses, the
// bit constants and selection values the modules use and the IRQ numbers. Only
// what the counter touches is named; gaps are reserved words. Every fact here is
// a claim on the chip fact table taken from the chip maker's data
// (board/facts/g431_register_claims.h), checked at compile time on both build
// sides by board/hal/g431_register_check.cpp.
//
// The register cell types (reg32, reg8) and BOARD_PERIPH come from board_reg.h,
// which each build side supplies: plain volatile memory on the controller, bus
// proxies in the simulator.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "board_reg.h"

// ---------------------------------------------------------------- memory map
#define PERIPH_BASE 0x40000000u
#define APB1PERIPH_BASE PERIPH_BASE
// The APB2, AHB1 and AHB2 bases are offsets from PERIPH_BASE, and the peripheral bases add theirs
// on top: TIM8 is 0x40000000 + 0x00010000 + 0x3400 = 0x40013400. The parentheses keep each sum
// whole inside a cast or a larger expression.
#define APB2PERIPH_BASE (PERIPH_BASE + 0x00010000u)
#define AHB1PERIPH_BASE (PERIPH_BASE + 0x00020000u)
#define AHB2PERIPH_BASE (PERIPH_BASE + 0x08000000u)

#define TIM2_BASE (APB1PERIPH_BASE + 0x0000u)
#define TIM4_BASE (APB1PERIPH_BASE + 0x0800u)
#define TIM6_BASE (APB1PERIPH_BASE + 0x1000u)
#define TIM7_BASE (APB1PERIPH_BASE + 0x1400u)
#define USART2_BASE (APB1PERIPH_BASE + 0x4400u)
#define PWR_BASE (APB1PERIPH_BASE + 0x7000u)
#define TIM8_BASE (APB2PERIPH_BASE + 0x3400u)
#define TIM15_BASE (APB2PERIPH_BASE + 0x4000u)
#define TIM17_BASE (APB2PERIPH_BASE + 0x4800u)
#define RCC_BASE (AHB1PERIPH_BASE + 0x1000u)
// Base of the flash interface registers, not of the flash memory; the instance macro FLASH is
// built on it.
#define FLASH_R_BASE (AHB1PERIPH_BASE + 0x2000u)
#define GPIOA_BASE (AHB2PERIPH_BASE + 0x0000u)
#define GPIOB_BASE (AHB2PERIPH_BASE + 0x0400u)
#define GPIOF_BASE (AHB2PERIPH_BASE + 0x1400u)
#define DAC1_BASE 0x50000800u

// The core's own registers lie outside the peripheral region, so the three bases below are offsets
// from this address and not from PERIPH_BASE.
#define SCS_BASE 0xE000E000u
#define SysTick_BASE (SCS_BASE + 0x0010u)
#define NVIC_BASE (SCS_BASE + 0x0100u)
#define SCB_BASE (SCS_BASE + 0x0D00u)

// ---------------------------------------------------------------- layouts
typedef struct {
  // Holds the oscillator and PLL enable bits next to their ready flags. The HAL changes an enable
  // bit here and then polls the matching ready bit in the same register.
  reg32 CR;          // 0x00
  reg32 ICSCR;       // 0x04
  // SW requests a system clock and SWS reports the one in use, so a switch is complete when SWS
  // shows the requested source, not when SW has been written.
  reg32 CFGR;        // 0x08
  // The HAL writes this register as a whole while the PLL is stopped, which also clears the enable
  // bits of outputs P and Q.
  reg32 PLLCFGR;     // 0x0C
  // Two words of padding; without them CIER would slide from 0x18 to 0x10 and every later field
  // with it.
  reg32 RESERVED0;   // 0x10
  reg32 RESERVED1;   // 0x14
  reg32 CIER;        // 0x18
  reg32 CIFR;        // 0x1C
  reg32 CICR;        // 0x20
  reg32 RESERVED2;   // 0x24
  reg32 AHB1RSTR;    // 0x28
  reg32 AHB2RSTR;    // 0x2C
  reg32 AHB3RSTR;    // 0x30
  reg32 RESERVED3;   // 0x34
  reg32 APB1RSTR1;   // 0x38
  reg32 APB1RSTR2;   // 0x3C
  reg32 APB2RSTR;    // 0x40
  reg32 RESERVED4;   // 0x44
  reg32 AHB1ENR;     // 0x48
  reg32 AHB2ENR;     // 0x4C
  reg32 AHB3ENR;     // 0x50
  reg32 RESERVED5;   // 0x54
  // HAL_Init reads the enable register back after setting a bit, so that the peripheral clock runs
  // before the first access to that peripheral.
  reg32 APB1ENR1;    // 0x58
  reg32 APB1ENR2;    // 0x5C
  reg32 APB2ENR;     // 0x60
  reg32 RESERVED6;   // 0x64
  reg32 AHB1SMENR;   // 0x68
  reg32 AHB2SMENR;   // 0x6C
  reg32 AHB3SMENR;   // 0x70
  reg32 RESERVED7;   // 0x74
  reg32 APB1SMENR1;  // 0x78
  reg32 APB1SMENR2;  // 0x7C
  reg32 APB2SMENR;   // 0x80
  reg32 RESERVED8;   // 0x84
  reg32 CCIPR;       // 0x88
  reg32 RESERVED9;   // 0x8C
  reg32 BDCR;        // 0x90
  reg32 CSR;         // 0x94
  reg32 CRRCR;       // 0x98
  reg32 CCIPR2;      // 0x9C
} RCC_TypeDef;

typedef struct {
  // Wait states and cache bits share this register, so the latency is changed through a masked
  // write that leaves prefetch as it was.
  reg32 ACR;        // 0x00
  reg32 PDKEYR;     // 0x04
  reg32 KEYR;       // 0x08
  reg32 OPTKEYR;    // 0x0C
  reg32 SR;         // 0x10
  reg32 CR;         // 0x14
  reg32 ECCR;       // 0x18
  reg32 RESERVED0;  // 0x1C
  reg32 OPTR;       // 0x20
} FLASH_TypeDef;

typedef struct {
  reg32 CR1;            // 0x00
  reg32 CR2;            // 0x04
  reg32 CR3;            // 0x08
  reg32 CR4;            // 0x0C
  reg32 SR1;            // 0x10
  reg32 SR2;            // 0x14
  reg32 SCR;            // 0x18
  reg32 RESERVED0;      // 0x1C
  reg32 PUCRA;          // 0x20
  reg32 PDCRA;          // 0x24
  reg32 PUCRB;          // 0x28
  reg32 PDCRB;          // 0x2C
  // 20 words of 4 bytes are 0x50 bytes, which carries the layout from 0x30 to CR5 at 0x80.
  reg32 RESERVED1[20];  // 0x30 .. 0x7C
  reg32 CR5;            // 0x80
} PWR_TypeDef;

typedef struct {
  reg32 MODER;    // 0x00
  reg32 OTYPER;   // 0x04
  reg32 OSPEEDR;  // 0x08
  reg32 PUPDR;    // 0x0C
  reg32 IDR;      // 0x10
  reg32 ODR;      // 0x14
  // The lower half sets pins and the upper half resets them, acting on bits written as 1. One
  // plain write therefore changes a pin without a read-modify-write that an interrupt could
  // disturb.
  reg32 BSRR;     // 0x18
  reg32 LCKR;     // 0x1C
  // Four bits per pin, eight pins per word. Pin 10 is in AFR[10 >> 3] = AFR[1], at shift (10 & 7)
  // * 4 = 8.
  reg32 AFR[2];   // 0x20, 0x24
  reg32 BRR;      // 0x28
} GPIO_TypeDef;

// One layout for all timers; basic and small timers leave fields unused.
typedef struct {
  reg32 CR1;    // 0x00
  reg32 CR2;    // 0x04
  reg32 SMCR;   // 0x08
  reg32 DIER;   // 0x0C
  // Flags are cleared by writing 0, and writing 1 leaves them alone. Write the inverted mask of
  // the flag to clear; a read-modify-write could wipe a flag that was set between the read and the
  // write.
  reg32 SR;     // 0x10
  reg32 EGR;    // 0x14
  reg32 CCMR1;  // 0x18
  reg32 CCMR2;  // 0x1C
  reg32 CCER;   // 0x20
  // TIM2 counts in 32 bits and the other timers named here in 16, so differences of counter or
  // capture values must be taken in the width of the timer at hand.
  reg32 CNT;    // 0x24
  // The counter clock is divided by PSC + 1, so 0 means undivided. The value is buffered and takes
  // effect at the next update event.
  reg32 PSC;    // 0x28
  // An up-counting period lasts ARR + 1 counts, because the counter passes through 0 as well as
  // ARR.
  reg32 ARR;    // 0x2C
  reg32 RCR;    // 0x30
  reg32 CCR1;   // 0x34
  reg32 CCR2;   // 0x38
  reg32 CCR3;   // 0x3C
  reg32 CCR4;   // 0x40
  reg32 BDTR;   // 0x44
  reg32 CCR5;   // 0x48
  reg32 CCR6;   // 0x4C
  reg32 CCMR3;  // 0x50
  reg32 DTR2;   // 0x54
  reg32 ECR;    // 0x58
  reg32 TISEL;  // 0x5C
  reg32 AF1;    // 0x60
  reg32 AF2;    // 0x64
  reg32 OR1;    // 0x68
} TIM_TypeDef;

typedef struct {
  reg32 CR;       // 0x00
  reg32 SWTRGR;   // 0x04
  reg32 DHR12R1;  // 0x08
  reg32 DHR12L1;  // 0x0C
  reg32 DHR8R1;   // 0x10
  reg32 DHR12R2;  // 0x14
  reg32 DHR12L2;  // 0x18
  reg32 DHR8R2;   // 0x1C
  reg32 DHR12RD;  // 0x20
  reg32 DHR12LD;  // 0x24
  reg32 DHR8RD;   // 0x28
  reg32 DOR1;     // 0x2C
  reg32 DOR2;     // 0x30
  reg32 SR;       // 0x34
  reg32 CCR;      // 0x38
  reg32 MCR;      // 0x3C
} DAC_TypeDef;

typedef struct {
  reg32 CR1;    // 0x00
  reg32 CR2;    // 0x04
  reg32 CR3;    // 0x08
  reg32 BRR;    // 0x0C
  reg32 GTPR;   // 0x10
  reg32 RTOR;   // 0x14
  reg32 RQR;    // 0x18
  // Status flags are read here but cleared elsewhere: the error and TC flags through ICR, RXNE by
  // reading RDR and TXE by writing TDR.
  reg32 ISR;    // 0x1C
  reg32 ICR;    // 0x20
  reg32 RDR;    // 0x24
  reg32 TDR;    // 0x28
  reg32 PRESC;  // 0x2C
} USART_TypeDef;

typedef struct {
  reg32 CTRL;   // 0x00
  // Reload value, one less than the period: 170000 ticks, which is 1 ms at 170 MHz, are stored as
  // 169999. The field has 24 bits, hence the range check in SysTick_Config.
  reg32 LOAD;   // 0x04
  // Writing any value clears the counter. SysTick_Config does so after LOAD and before the enable,
  // so that the first period starts from the new reload value.
  reg32 VAL;    // 0x08
  reg32 CALIB;  // 0x0C
} SysTick_Type;

typedef struct {
  // One bit per interrupt, 32 to a word. TIM8_CC_IRQn = 46 is in word 46 >> 5 = 1, at bit 46 & 31
  // = 14.
  reg32 ISER[8];  // 0x000
  // Eight register words take 0x20 bytes and these 24 words 0x60, so the next bank starts 0x80
  // after the last one. The same step repeats up to IABR.
  reg32 RESERVED0[24];
  reg32 ICER[8];  // 0x080
  reg32 RESERVED1[24];
  reg32 ISPR[8];  // 0x100
  reg32 RESERVED2[24];
  reg32 ICPR[8];  // 0x180
  reg32 RESERVED3[24];
  reg32 IABR[8];  // 0x200
  // IABR ends at 0x220; 56 words are 0xE0 bytes and lead to the priority bytes at 0x300.
  reg32 RESERVED4[56];
  // Byte cells let NVIC_SetPriority write one interrupt's priority without touching its three
  // neighbours in the same word. Priority 14 is stored as 14 << 4 = 0xE0.
  reg8 IP[240];  // 0x300, one priority byte per interrupt
} NVIC_Type;

typedef struct {
  reg32 CPUID;    // 0x00
  reg32 ICSR;     // 0x04
  reg32 VTOR;     // 0x08
  // A write takes effect only with the key in the upper half. That half reads back as a different
  // value, so the key has to be put in anew for each write.
  reg32 AIRCR;    // 0x0C
  reg32 SCR;      // 0x10
  reg32 CCR;      // 0x14
  // Indexed by exception number minus 4: SysTick is exception 15 and uses SHP[11], the last of the
  // twelve bytes.
  reg8 SHP[12];   // 0x18, priority bytes of the system handlers 4..15
  reg32 SHCSR;    // 0x24
  reg32 CFSR;     // 0x28
  reg32 HFSR;     // 0x2C
  reg32 DFSR;     // 0x30
  reg32 MMFAR;    // 0x34
  reg32 BFAR;     // 0x38
  reg32 AFSR;     // 0x3C
  reg32 PFR[2];   // 0x40
  reg32 DFR;      // 0x48
  reg32 ADR;      // 0x4C
  reg32 MMFR[4];  // 0x50
  reg32 ISAR[5];  // 0x60
  // ISAR ends at 0x74; five words are 0x14 bytes and bring CPACR to 0x88.
  reg32 RESERVED0[5];
  reg32 CPACR;  // 0x88
} SCB_Type;

// ---------------------------------------------------------------- instances
#define RCC BOARD_PERIPH(RCC_TypeDef, RCC_BASE)
#define FLASH BOARD_PERIPH(FLASH_TypeDef, FLASH_R_BASE)
#define PWR BOARD_PERIPH(PWR_TypeDef, PWR_BASE)
#define GPIOA BOARD_PERIPH(GPIO_TypeDef, GPIOA_BASE)
#define GPIOB BOARD_PERIPH(GPIO_TypeDef, GPIOB_BASE)
#define GPIOF BOARD_PERIPH(GPIO_TypeDef, GPIOF_BASE)
#define TIM2 BOARD_PERIPH(TIM_TypeDef, TIM2_BASE)
#define TIM4 BOARD_PERIPH(TIM_TypeDef, TIM4_BASE)
#define TIM6 BOARD_PERIPH(TIM_TypeDef, TIM6_BASE)
#define TIM7 BOARD_PERIPH(TIM_TypeDef, TIM7_BASE)
#define TIM8 BOARD_PERIPH(TIM_TypeDef, TIM8_BASE)
#define TIM15 BOARD_PERIPH(TIM_TypeDef, TIM15_BASE)
#define TIM17 BOARD_PERIPH(TIM_TypeDef, TIM17_BASE)
#define DAC1 BOARD_PERIPH(DAC_TypeDef, DAC1_BASE)
#define USART2 BOARD_PERIPH(USART_TypeDef, USART2_BASE)
#define SysTick BOARD_PERIPH(SysTick_Type, SysTick_BASE)
#define NVIC BOARD_PERIPH(NVIC_Type, NVIC_BASE)
#define SCB BOARD_PERIPH(SCB_Type, SCB_BASE)

// ---------------------------------------------------------------- RCC bits
#define RCC_CR_HSION (1u << 8)
#define RCC_CR_HSIKERON (1u << 9)
#define RCC_CR_HSIRDY (1u << 10)
#define RCC_CR_HSEON (1u << 16)
#define RCC_CR_HSERDY (1u << 17)
#define RCC_CR_HSEBYP (1u << 18)
#define RCC_CR_CSSON (1u << 19)
#define RCC_CR_PLLON (1u << 24)
#define RCC_CR_PLLRDY (1u << 25)

#define RCC_ICSCR_HSITRIM_Pos 24u
#define RCC_ICSCR_HSITRIM (0x7Fu << 24)

#define RCC_CFGR_SW_Pos 0u
#define RCC_CFGR_SW (3u << 0)
#define RCC_CFGR_SW_HSI (1u << 0)
#define RCC_CFGR_SW_HSE (2u << 0)
#define RCC_CFGR_SW_PLL (3u << 0)
#define RCC_CFGR_SW_1 (1u << 1)  // upper bit of SW: PLL (11) without it is HSI16 (01)
#define RCC_CFGR_SWS_Pos 2u
#define RCC_CFGR_SWS (3u << 2)
#define RCC_CFGR_SWS_HSI (1u << 2)
#define RCC_CFGR_SWS_HSE (2u << 2)
#define RCC_CFGR_SWS_PLL (3u << 2)
#define RCC_CFGR_HPRE_Pos 4u
#define RCC_CFGR_HPRE (0xFu << 4)
#define RCC_CFGR_HPRE_DIV2 (8u << 4)
#define RCC_CFGR_PPRE1_Pos 8u
#define RCC_CFGR_PPRE1 (7u << 8)
#define RCC_CFGR_PPRE2_Pos 11u
#define RCC_CFGR_PPRE2 (7u << 11)

#define RCC_PLLCFGR_PLLSRC_Pos 0u
#define RCC_PLLCFGR_PLLSRC (3u << 0)
#define RCC_PLLCFGR_PLLSRC_0 (1u << 0)  // set: HSE (with bit 1), clear: HSI16
#define RCC_PLLCFGR_PLLSRC_HSI (2u << 0)
#define RCC_PLLCFGR_PLLSRC_HSE (3u << 0)
#define RCC_PLLCFGR_PLLM_Pos 4u
#define RCC_PLLCFGR_PLLM (0xFu << 4)
#define RCC_PLLCFGR_PLLN_Pos 8u
#define RCC_PLLCFGR_PLLN (0x7Fu << 8)
#define RCC_PLLCFGR_PLLPEN (1u << 16)
#define RCC_PLLCFGR_PLLP (1u << 17)
#define RCC_PLLCFGR_PLLQEN (1u << 20)
#define RCC_PLLCFGR_PLLQ_Pos 21u
#define RCC_PLLCFGR_PLLQ (3u << 21)
#define RCC_PLLCFGR_PLLREN (1u << 24)
#define RCC_PLLCFGR_PLLR_Pos 25u
#define RCC_PLLCFGR_PLLR (3u << 25)
#define RCC_PLLCFGR_RESET 0x00001000u

#define RCC_CIFR_CSSF (1u << 8)
#define RCC_CICR_CSSC (1u << 8)

#define RCC_AHB1ENR_FLASHEN (1u << 8)
#define RCC_AHB2ENR_GPIOAEN (1u << 0)
#define RCC_AHB2ENR_GPIOBEN (1u << 1)
#define RCC_AHB2ENR_GPIOFEN (1u << 5)
#define RCC_AHB2ENR_DAC1EN (1u << 16)
#define RCC_APB1ENR1_TIM2EN (1u << 0)
#define RCC_APB1ENR1_TIM4EN (1u << 2)
#define RCC_APB1ENR1_TIM6EN (1u << 4)
#define RCC_APB1ENR1_TIM7EN (1u << 5)
#define RCC_APB1ENR1_USART2EN (1u << 17)
#define RCC_APB1ENR1_PWREN (1u << 28)
#define RCC_APB2ENR_SYSCFGEN (1u << 0)
#define RCC_APB2ENR_TIM8EN (1u << 13)
#define RCC_APB2ENR_TIM15EN (1u << 16)
#define RCC_APB2ENR_TIM17EN (1u << 18)
#define RCC_APB1RSTR1_TIM2RST (1u << 0)
#define RCC_APB1RSTR1_TIM4RST (1u << 2)
#define RCC_APB1RSTR1_TIM6RST (1u << 4)
#define RCC_APB1RSTR1_TIM7RST (1u << 5)
#define RCC_APB1RSTR1_USART2RST (1u << 17)
#define RCC_APB2RSTR_TIM8RST (1u << 13)
#define RCC_APB2RSTR_TIM15RST (1u << 16)
#define RCC_APB2RSTR_TIM17RST (1u << 18)

// ---------------------------------------------------------------- FLASH, PWR bits
#define FLASH_ACR_LATENCY_Pos 0u
#define FLASH_ACR_LATENCY (0xFu << 0)
#define FLASH_ACR_PRFTEN (1u << 8)
#define FLASH_ACR_ICEN (1u << 9)
#define FLASH_ACR_DCEN (1u << 10)

#define PWR_CR1_VOS_Pos 9u
#define PWR_CR1_VOS (3u << 9)
#define PWR_CR1_VOS_RANGE1 (1u << 9)
#define PWR_CR3_UCPD_DBDIS (1u << 14)
#define PWR_SR2_VOSF (1u << 10)
#define PWR_CR5_R1MODE (1u << 8)  // 0 = range 1 boost mode

// ---------------------------------------------------------------- GPIO values
#define GPIO_MODE_INPUT 0u
#define GPIO_MODE_OUTPUT 1u
#define GPIO_MODE_AF 2u
#define GPIO_MODE_ANALOG 3u
#define GPIO_PULL_NONE 0u
#define GPIO_PULL_UP 1u
#define GPIO_PULL_DOWN 2u
#define GPIO_SPEED_HIGH 2u
#define GPIO_SPEED_VERY_HIGH 3u
// Alternate functions of the counter's pins (GPIOx_AFRL/AFRH codes).
#define GPIO_AF1_TIM2 1u     // PA0 TIM2_CH1, PA1 TIM2_CH2
#define GPIO_AF2_TIM8 2u     // PA15 TIM8_CH1
#define GPIO_AF7_USART2 7u   // PA2 USART2_TX, PA3 USART2_RX
#define GPIO_AF10_TIM17 10u  // PB5 TIM17_CH1

// ---------------------------------------------------------------- TIM bits
#define TIM_CR1_CEN (1u << 0)
#define TIM_CR1_UDIS (1u << 1)
#define TIM_CR1_URS (1u << 2)
#define TIM_CR1_OPM (1u << 3)
#define TIM_CR1_DIR (1u << 4)
#define TIM_CR1_ARPE (1u << 7)
#define TIM_SMCR_SMS_Pos 0u
#define TIM_SMCR_SMS (7u << 0 | 1u << 16)
#define TIM_SMCR_TS_Pos 4u
#define TIM_SMCR_TS (7u << 4 | 3u << 20)
#define TIM_DIER_UIE (1u << 0)
#define TIM_DIER_CC1IE (1u << 1)
#define TIM_DIER_CC2IE (1u << 2)
#define TIM_DIER_CC3IE (1u << 3)
#define TIM_DIER_CC4IE (1u << 4)
#define TIM_SR_UIF (1u << 0)
#define TIM_SR_CC1IF (1u << 1)
#define TIM_SR_CC2IF (1u << 2)
#define TIM_SR_CC3IF (1u << 3)
#define TIM_SR_CC4IF (1u << 4)
#define TIM_SR_CC1OF (1u << 9)
#define TIM_SR_CC2OF (1u << 10)
#define TIM_SR_CC3OF (1u << 11)
#define TIM_SR_CC4OF (1u << 12)
#define TIM_EGR_UG (1u << 0)
#define TIM_CCMR1_CC1S_Pos 0u
#define TIM_CCMR1_CC1S (3u << 0)
#define TIM_CCMR1_IC1PSC_Pos 2u
#define TIM_CCMR1_IC1PSC (3u << 2)
#define TIM_CCMR1_IC1F_Pos 4u
#define TIM_CCMR1_CC2S_Pos 8u
#define TIM_CCMR1_CC2S (3u << 8)
#define TIM_CCMR1_IC2PSC_Pos 10u
#define TIM_CCER_CC1E (1u << 0)
#define TIM_CCER_CC1P (1u << 1)
#define TIM_CCER_CC2E (1u << 4)
#define TIM_CCER_CC2P (1u << 5)
#define TIM_CCER_CC3E (1u << 8)
#define TIM_CCER_CC4E (1u << 12)
#define TIM_TISEL_TI1SEL (0xFu << 0)
// TIM17 TI1 input selection: HSE divided by 32 (needs the HSE32EN option)
#define TIM17_TISEL_TI1SEL_HSE32 (3u << 0)
#define TIM17_OR1_HSE32EN (1u << 0)

// ---------------------------------------------------------------- DAC bits
#define DAC_CR_EN1 (1u << 0)
#define DAC_MCR_MODE1_Pos 0u
#define DAC_MCR_MODE1 (7u << 0)
#define DAC_MCR_HFSEL_Pos 14u
#define DAC_MCR_HFSEL (3u << 14)
#define DAC_MCR_HFSEL_ABOVE_160MHZ (2u << 14)  // high-frequency interface above 160 MHz

// ---------------------------------------------------------------- USART bits
#define USART_CR1_UE (1u << 0)
#define USART_CR1_RE (1u << 2)
#define USART_CR1_TE (1u << 3)
#define USART_CR1_RXNEIE (1u << 5)
#define USART_CR1_TCIE (1u << 6)
#define USART_CR1_TXEIE (1u << 7)
#define USART_ISR_FE (1u << 1)
#define USART_ISR_NE (1u << 2)
#define USART_ISR_ORE (1u << 3)
#define USART_ISR_RXNE (1u << 5)
#define USART_ISR_TC (1u << 6)
#define USART_ISR_TXE (1u << 7)
#define USART_ICR_FECF (1u << 1)
#define USART_ICR_NECF (1u << 2)
#define USART_ICR_ORECF (1u << 3)
#define USART_ICR_TCCF (1u << 6)

// ---------------------------------------------------------------- core bits
#define SysTick_CTRL_ENABLE (1u << 0)
#define SysTick_CTRL_TICKINT (1u << 1)
#define SysTick_CTRL_CLKSOURCE (1u << 2)
#define SysTick_CTRL_COUNTFLAG (1u << 16)
#define SCB_AIRCR_VECTKEY (0x05FAu << 16)
#define SCB_AIRCR_PRIGROUP_Pos 8u
#define SCB_AIRCR_PRIGROUP (7u << 8)
#define SCB_CPACR_CP10_CP11 (0xFu << 20)

#define NVIC_PRIO_BITS 4u

// ---------------------------------------------------------------- interrupts
typedef enum {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  TIM1_BRK_TIM15_IRQn = 24,
  TIM1_UP_TIM16_IRQn = 25,
  TIM1_TRG_COM_TIM17_IRQn = 26,
  TIM2_IRQn = 28,
  TIM4_IRQn = 30,
  USART2_IRQn = 38,
  TIM8_UP_IRQn = 44,
  // Carries the capture/compare events of TIM8; its update event has a line of its own.
  TIM8_CC_IRQn = 46,
  TIM6_DAC_IRQn = 54,
  TIM7_IRQn = 55,
} IRQn_Type;

// Device interrupts run from 0 to 101. The NVIC helpers check against this bound before indexing,
// so the highest word used in ISER and ISPR is 101 >> 5 = 3.
#define BOARD_IRQ_COUNT 102
