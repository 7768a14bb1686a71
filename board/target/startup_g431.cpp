// Reset and vector table of the STM32G431. Reset_Handler sets up the C++ run-time
// (FPU, .data, .bss, constructors) and calls main. Every handler the counter does
// not define falls back to Default_Handler through a weak alias; the firmware's own
// definitions replace the aliases at link time.
#include <stdint.h>

#include "g431_core.h"
#include "g431_vectors.h"

// Symbols of the linker script.
extern uint32_t _estack;
extern uint32_t _sidata;
extern uint32_t _sdata;
extern uint32_t _edata;
extern uint32_t _sbss;
extern uint32_t _ebss;

typedef void (*Vektor)(void);
extern Vektor __preinit_array_start[];
extern Vektor __preinit_array_end[];
extern Vektor __init_array_start[];
extern Vektor __init_array_end[];

// C++ forbids calling main from within the program; start-up reaches it by its symbol.
int firmware_main(void) __asm__("main");

extern "C" {

void Default_Handler(void) {
  for (;;) {
    __NOP();
  }
}

static void rufe_auf(Vektor* anfang, Vektor* ende) {
  for (Vektor* f = anfang; f < ende; ++f) {
    (*f)();
  }
}

// The FPU goes on first: constructors and the library may already use it.
void Reset_Handler(void) {
  SCB->CPACR |= SCB_CPACR_CP10_CP11;
  __DSB();
  __ISB();
  const uint32_t* quelle = &_sidata;
  for (uint32_t* ziel = &_sdata; ziel < &_edata; ++ziel, ++quelle) {
    *ziel = *quelle;
  }
  for (uint32_t* ziel = &_sbss; ziel < &_ebss; ++ziel) {
    *ziel = 0u;
  }
  rufe_auf(__preinit_array_start, __preinit_array_end);
  rufe_auf(__init_array_start, __init_array_end);
  firmware_main();
  Default_Handler();
}

#define WEAK_DEFAULT __attribute__((weak, alias("Default_Handler")))

void NMI_Handler(void) WEAK_DEFAULT;
void HardFault_Handler(void) WEAK_DEFAULT;
void MemManage_Handler(void) WEAK_DEFAULT;
void BusFault_Handler(void) WEAK_DEFAULT;
void UsageFault_Handler(void) WEAK_DEFAULT;
void SVC_Handler(void) WEAK_DEFAULT;
void DebugMon_Handler(void) WEAK_DEFAULT;
void PendSV_Handler(void) WEAK_DEFAULT;
void SysTick_Handler(void) WEAK_DEFAULT;

void WWDG_IRQHandler(void) WEAK_DEFAULT;
void PVD_PVM_IRQHandler(void) WEAK_DEFAULT;
void RTC_TAMP_LSECSS_IRQHandler(void) WEAK_DEFAULT;
void RTC_WKUP_IRQHandler(void) WEAK_DEFAULT;
void FLASH_IRQHandler(void) WEAK_DEFAULT;
void RCC_IRQHandler(void) WEAK_DEFAULT;
void EXTI0_IRQHandler(void) WEAK_DEFAULT;
void EXTI1_IRQHandler(void) WEAK_DEFAULT;
void EXTI2_IRQHandler(void) WEAK_DEFAULT;
void EXTI3_IRQHandler(void) WEAK_DEFAULT;
void EXTI4_IRQHandler(void) WEAK_DEFAULT;
void DMA1_Channel1_IRQHandler(void) WEAK_DEFAULT;
void DMA1_Channel2_IRQHandler(void) WEAK_DEFAULT;
void DMA1_Channel3_IRQHandler(void) WEAK_DEFAULT;
void DMA1_Channel4_IRQHandler(void) WEAK_DEFAULT;
void DMA1_Channel5_IRQHandler(void) WEAK_DEFAULT;
void DMA1_Channel6_IRQHandler(void) WEAK_DEFAULT;
void ADC1_2_IRQHandler(void) WEAK_DEFAULT;
void USB_HP_IRQHandler(void) WEAK_DEFAULT;
void USB_LP_IRQHandler(void) WEAK_DEFAULT;
void FDCAN1_IT0_IRQHandler(void) WEAK_DEFAULT;
void FDCAN1_IT1_IRQHandler(void) WEAK_DEFAULT;
void EXTI9_5_IRQHandler(void) WEAK_DEFAULT;
void TIM1_BRK_TIM15_IRQHandler(void) WEAK_DEFAULT;
void TIM1_UP_TIM16_IRQHandler(void) WEAK_DEFAULT;
void TIM1_TRG_COM_TIM17_IRQHandler(void) WEAK_DEFAULT;
void TIM1_CC_IRQHandler(void) WEAK_DEFAULT;
void TIM2_IRQHandler(void) WEAK_DEFAULT;
void TIM3_IRQHandler(void) WEAK_DEFAULT;
void TIM4_IRQHandler(void) WEAK_DEFAULT;
void I2C1_EV_IRQHandler(void) WEAK_DEFAULT;
void I2C1_ER_IRQHandler(void) WEAK_DEFAULT;
void I2C2_EV_IRQHandler(void) WEAK_DEFAULT;
void I2C2_ER_IRQHandler(void) WEAK_DEFAULT;
void SPI1_IRQHandler(void) WEAK_DEFAULT;
void SPI2_IRQHandler(void) WEAK_DEFAULT;
void USART1_IRQHandler(void) WEAK_DEFAULT;
void USART2_IRQHandler(void) WEAK_DEFAULT;
void USART3_IRQHandler(void) WEAK_DEFAULT;
void EXTI15_10_IRQHandler(void) WEAK_DEFAULT;
void RTC_Alarm_IRQHandler(void) WEAK_DEFAULT;
void USBWakeUp_IRQHandler(void) WEAK_DEFAULT;
void TIM8_BRK_IRQHandler(void) WEAK_DEFAULT;
void TIM8_UP_IRQHandler(void) WEAK_DEFAULT;
void TIM8_TRG_COM_IRQHandler(void) WEAK_DEFAULT;
void TIM8_CC_IRQHandler(void) WEAK_DEFAULT;
void LPTIM1_IRQHandler(void) WEAK_DEFAULT;
void SPI3_IRQHandler(void) WEAK_DEFAULT;
void UART4_IRQHandler(void) WEAK_DEFAULT;
void TIM6_DAC_IRQHandler(void) WEAK_DEFAULT;
void TIM7_IRQHandler(void) WEAK_DEFAULT;
void DMA2_Channel1_IRQHandler(void) WEAK_DEFAULT;
void DMA2_Channel2_IRQHandler(void) WEAK_DEFAULT;
void DMA2_Channel3_IRQHandler(void) WEAK_DEFAULT;
void DMA2_Channel4_IRQHandler(void) WEAK_DEFAULT;
void DMA2_Channel5_IRQHandler(void) WEAK_DEFAULT;
void UCPD1_IRQHandler(void) WEAK_DEFAULT;
void COMP1_2_3_IRQHandler(void) WEAK_DEFAULT;
void COMP4_IRQHandler(void) WEAK_DEFAULT;
void CRS_IRQHandler(void) WEAK_DEFAULT;
void SAI1_IRQHandler(void) WEAK_DEFAULT;
void FPU_IRQHandler(void) WEAK_DEFAULT;
void RNG_IRQHandler(void) WEAK_DEFAULT;
void LPUART1_IRQHandler(void) WEAK_DEFAULT;
void I2C3_EV_IRQHandler(void) WEAK_DEFAULT;
void I2C3_ER_IRQHandler(void) WEAK_DEFAULT;
void DMAMUX_OVR_IRQHandler(void) WEAK_DEFAULT;
void DMA2_Channel6_IRQHandler(void) WEAK_DEFAULT;
void CORDIC_IRQHandler(void) WEAK_DEFAULT;
void FMAC_IRQHandler(void) WEAK_DEFAULT;

}  // extern "C"

// Initial stack pointer, then the 15 core exceptions and IRQ 0..101. Slots of
// peripherals the G431 lacks (larger G4 parts have them) go to Default_Handler.
struct VektorTabelle {
  uint32_t* stapel;
  Vektor kern[15];
  Vektor irq[BOARD_IRQ_COUNT];
};

#define FEHLT Default_Handler

__attribute__((section(".isr_vector"), used)) extern const VektorTabelle vektortabelle = {
    &_estack,
    {
        Reset_Handler,       // 1
        NMI_Handler,         // 2
        HardFault_Handler,   // 3
        MemManage_Handler,   // 4
        BusFault_Handler,    // 5
        UsageFault_Handler,  // 6
        nullptr,             // 7 reserved
        nullptr,             // 8
        nullptr,             // 9
        nullptr,             // 10
        SVC_Handler,         // 11
        DebugMon_Handler,    // 12
        nullptr,             // 13 reserved
        PendSV_Handler,      // 14
        SysTick_Handler,     // 15
    },
    {
        WWDG_IRQHandler,                // 0
        PVD_PVM_IRQHandler,             // 1
        RTC_TAMP_LSECSS_IRQHandler,     // 2
        RTC_WKUP_IRQHandler,            // 3
        FLASH_IRQHandler,               // 4
        RCC_IRQHandler,                 // 5
        EXTI0_IRQHandler,               // 6
        EXTI1_IRQHandler,               // 7
        EXTI2_IRQHandler,               // 8
        EXTI3_IRQHandler,               // 9
        EXTI4_IRQHandler,               // 10
        DMA1_Channel1_IRQHandler,       // 11
        DMA1_Channel2_IRQHandler,       // 12
        DMA1_Channel3_IRQHandler,       // 13
        DMA1_Channel4_IRQHandler,       // 14
        DMA1_Channel5_IRQHandler,       // 15
        DMA1_Channel6_IRQHandler,       // 16
        FEHLT,                          // 17 DMA1 channel 7
        ADC1_2_IRQHandler,              // 18
        USB_HP_IRQHandler,              // 19
        USB_LP_IRQHandler,              // 20
        FDCAN1_IT0_IRQHandler,          // 21
        FDCAN1_IT1_IRQHandler,          // 22
        EXTI9_5_IRQHandler,             // 23
        TIM1_BRK_TIM15_IRQHandler,      // 24
        TIM1_UP_TIM16_IRQHandler,       // 25
        TIM1_TRG_COM_TIM17_IRQHandler,  // 26
        TIM1_CC_IRQHandler,             // 27
        TIM2_IRQHandler,                // 28
        TIM3_IRQHandler,                // 29
        TIM4_IRQHandler,                // 30
        I2C1_EV_IRQHandler,             // 31
        I2C1_ER_IRQHandler,             // 32
        I2C2_EV_IRQHandler,             // 33
        I2C2_ER_IRQHandler,             // 34
        SPI1_IRQHandler,                // 35
        SPI2_IRQHandler,                // 36
        USART1_IRQHandler,              // 37
        USART2_IRQHandler,              // 38
        USART3_IRQHandler,              // 39
        EXTI15_10_IRQHandler,           // 40
        RTC_Alarm_IRQHandler,           // 41
        USBWakeUp_IRQHandler,           // 42
        TIM8_BRK_IRQHandler,            // 43
        TIM8_UP_IRQHandler,             // 44
        TIM8_TRG_COM_IRQHandler,        // 45
        TIM8_CC_IRQHandler,             // 46
        FEHLT,                          // 47 ADC3
        FEHLT,                          // 48 FMC
        LPTIM1_IRQHandler,              // 49
        FEHLT,                          // 50 TIM5
        SPI3_IRQHandler,                // 51
        UART4_IRQHandler,               // 52
        FEHLT,                          // 53 UART5
        TIM6_DAC_IRQHandler,            // 54
        TIM7_IRQHandler,                // 55
        DMA2_Channel1_IRQHandler,       // 56
        DMA2_Channel2_IRQHandler,       // 57
        DMA2_Channel3_IRQHandler,       // 58
        DMA2_Channel4_IRQHandler,       // 59
        DMA2_Channel5_IRQHandler,       // 60
        FEHLT,                          // 61 ADC4
        FEHLT,                          // 62 ADC5
        UCPD1_IRQHandler,               // 63
        COMP1_2_3_IRQHandler,           // 64
        COMP4_IRQHandler,               // 65
        FEHLT,                          // 66 COMP7
        FEHLT,                          // 67 HRTIM1 master
        FEHLT,                          // 68 HRTIM1 timer A
        FEHLT,                          // 69 HRTIM1 timer B
        FEHLT,                          // 70 HRTIM1 timer C
        FEHLT,                          // 71 HRTIM1 timer D
        FEHLT,                          // 72 HRTIM1 timer E
        FEHLT,                          // 73 HRTIM1 fault
        FEHLT,                          // 74 HRTIM1 timer F
        CRS_IRQHandler,                 // 75
        SAI1_IRQHandler,                // 76
        FEHLT,                          // 77 TIM20 break
        FEHLT,                          // 78 TIM20 update
        FEHLT,                          // 79 TIM20 trigger
        FEHLT,                          // 80 TIM20 capture
        FPU_IRQHandler,                 // 81
        FEHLT,                          // 82 I2C4 event
        FEHLT,                          // 83 I2C4 error
        FEHLT,                          // 84 SPI4
        FEHLT,                          // 85 AES
        FEHLT,                          // 86 FDCAN2 line 0
        FEHLT,                          // 87 FDCAN2 line 1
        FEHLT,                          // 88 FDCAN3 line 0
        FEHLT,                          // 89 FDCAN3 line 1
        RNG_IRQHandler,                 // 90
        LPUART1_IRQHandler,             // 91
        I2C3_EV_IRQHandler,             // 92
        I2C3_ER_IRQHandler,             // 93
        DMAMUX_OVR_IRQHandler,          // 94
        FEHLT,                          // 95 QUADSPI
        FEHLT,                          // 96 DMA1 channel 8
        DMA2_Channel6_IRQHandler,       // 97
        FEHLT,                          // 98 DMA2 channel 7
        FEHLT,                          // 99 DMA2 channel 8
        CORDIC_IRQHandler,              // 100
        FMAC_IRQHandler,                // 101
    },
};
