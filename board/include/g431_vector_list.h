// The vector table of the STM32G431, written once: the build sides and the image
// check expand this list (the start-up code's table and weak fallbacks, the
// handler declarations, the simulated core's vector table, the check of the
// flashed image), so a handler's slot is stated in one place only.
//
// V(slot, name, kind), in slot order without gaps; slot 0 holds the initial stack
// pointer. Core slots are exception numbers 1..15, interrupt slots IRQ numbers
// 0..101 (exception number 16 + IRQ). Kinds:
//   START     the start-up code defines it (Reset_Handler);
//   OWN       the counter defines it (firmware or its HAL subset);
//   SPARE     a handler name of the part the counter does not define: a weak
//             fallback to Default_Handler;
//   ABSENT    an interrupt of larger G4 parts that the G431 lacks: Default_Handler;
//   RESERVED  a reserved core slot: 0.
// The names of ABSENT and RESERVED slots only say what the slot is.
#pragma once

#define G431_CORE_VECTORS(V)      \
  V(1, Reset_Handler, START)      \
  V(2, NMI_Handler, OWN)          \
  V(3, HardFault_Handler, SPARE)  \
  V(4, MemManage_Handler, SPARE)  \
  V(5, BusFault_Handler, SPARE)   \
  V(6, UsageFault_Handler, SPARE) \
  V(7, Reserved7, RESERVED)       \
  V(8, Reserved8, RESERVED)       \
  V(9, Reserved9, RESERVED)       \
  V(10, Reserved10, RESERVED)     \
  V(11, SVC_Handler, SPARE)       \
  V(12, DebugMon_Handler, SPARE)  \
  V(13, Reserved13, RESERVED)     \
  V(14, PendSV_Handler, SPARE)    \
  V(15, SysTick_Handler, OWN)

#define G431_IRQ_VECTORS(V)                 \
  V(0, WWDG_IRQHandler, SPARE)              \
  V(1, PVD_PVM_IRQHandler, SPARE)           \
  V(2, RTC_TAMP_LSECSS_IRQHandler, SPARE)   \
  V(3, RTC_WKUP_IRQHandler, SPARE)          \
  V(4, FLASH_IRQHandler, SPARE)             \
  V(5, RCC_IRQHandler, SPARE)               \
  V(6, EXTI0_IRQHandler, SPARE)             \
  V(7, EXTI1_IRQHandler, SPARE)             \
  V(8, EXTI2_IRQHandler, SPARE)             \
  V(9, EXTI3_IRQHandler, SPARE)             \
  V(10, EXTI4_IRQHandler, SPARE)            \
  V(11, DMA1_Channel1_IRQHandler, SPARE)    \
  V(12, DMA1_Channel2_IRQHandler, SPARE)    \
  V(13, DMA1_Channel3_IRQHandler, SPARE)    \
  V(14, DMA1_Channel4_IRQHandler, SPARE)    \
  V(15, DMA1_Channel5_IRQHandler, SPARE)    \
  V(16, DMA1_Channel6_IRQHandler, SPARE)    \
  V(17, DMA1_channel_7, ABSENT)             \
  V(18, ADC1_2_IRQHandler, SPARE)           \
  V(19, USB_HP_IRQHandler, SPARE)           \
  V(20, USB_LP_IRQHandler, SPARE)           \
  V(21, FDCAN1_IT0_IRQHandler, SPARE)       \
  V(22, FDCAN1_IT1_IRQHandler, SPARE)       \
  V(23, EXTI9_5_IRQHandler, SPARE)          \
  V(24, TIM1_BRK_TIM15_IRQHandler, OWN)     \
  V(25, TIM1_UP_TIM16_IRQHandler, SPARE)    \
  V(26, TIM1_TRG_COM_TIM17_IRQHandler, OWN) \
  V(27, TIM1_CC_IRQHandler, SPARE)          \
  V(28, TIM2_IRQHandler, SPARE)             \
  V(29, TIM3_IRQHandler, SPARE)             \
  V(30, TIM4_IRQHandler, SPARE)             \
  V(31, I2C1_EV_IRQHandler, SPARE)          \
  V(32, I2C1_ER_IRQHandler, SPARE)          \
  V(33, I2C2_EV_IRQHandler, SPARE)          \
  V(34, I2C2_ER_IRQHandler, SPARE)          \
  V(35, SPI1_IRQHandler, SPARE)             \
  V(36, SPI2_IRQHandler, SPARE)             \
  V(37, USART1_IRQHandler, SPARE)           \
  V(38, USART2_IRQHandler, OWN)             \
  V(39, USART3_IRQHandler, SPARE)           \
  V(40, EXTI15_10_IRQHandler, SPARE)        \
  V(41, RTC_Alarm_IRQHandler, SPARE)        \
  V(42, USBWakeUp_IRQHandler, SPARE)        \
  V(43, TIM8_BRK_IRQHandler, SPARE)         \
  V(44, TIM8_UP_IRQHandler, SPARE)          \
  V(45, TIM8_TRG_COM_IRQHandler, SPARE)     \
  V(46, TIM8_CC_IRQHandler, OWN)            \
  V(47, ADC3, ABSENT)                       \
  V(48, FMC, ABSENT)                        \
  V(49, LPTIM1_IRQHandler, SPARE)           \
  V(50, TIM5, ABSENT)                       \
  V(51, SPI3_IRQHandler, SPARE)             \
  V(52, UART4_IRQHandler, SPARE)            \
  V(53, UART5, ABSENT)                      \
  V(54, TIM6_DAC_IRQHandler, OWN)           \
  V(55, TIM7_IRQHandler, OWN)               \
  V(56, DMA2_Channel1_IRQHandler, SPARE)    \
  V(57, DMA2_Channel2_IRQHandler, SPARE)    \
  V(58, DMA2_Channel3_IRQHandler, SPARE)    \
  V(59, DMA2_Channel4_IRQHandler, SPARE)    \
  V(60, DMA2_Channel5_IRQHandler, SPARE)    \
  V(61, ADC4, ABSENT)                       \
  V(62, ADC5, ABSENT)                       \
  V(63, UCPD1_IRQHandler, SPARE)            \
  V(64, COMP1_2_3_IRQHandler, SPARE)        \
  V(65, COMP4_IRQHandler, SPARE)            \
  V(66, COMP7, ABSENT)                      \
  V(67, HRTIM1_master, ABSENT)              \
  V(68, HRTIM1_timer_A, ABSENT)             \
  V(69, HRTIM1_timer_B, ABSENT)             \
  V(70, HRTIM1_timer_C, ABSENT)             \
  V(71, HRTIM1_timer_D, ABSENT)             \
  V(72, HRTIM1_timer_E, ABSENT)             \
  V(73, HRTIM1_fault, ABSENT)               \
  V(74, HRTIM1_timer_F, ABSENT)             \
  V(75, CRS_IRQHandler, SPARE)              \
  V(76, SAI1_IRQHandler, SPARE)             \
  V(77, TIM20_break, ABSENT)                \
  V(78, TIM20_update, ABSENT)               \
  V(79, TIM20_trigger, ABSENT)              \
  V(80, TIM20_capture, ABSENT)              \
  V(81, FPU_IRQHandler, SPARE)              \
  V(82, I2C4_event, ABSENT)                 \
  V(83, I2C4_error, ABSENT)                 \
  V(84, SPI4, ABSENT)                       \
  V(85, AES, ABSENT)                        \
  V(86, FDCAN2_line_0, ABSENT)              \
  V(87, FDCAN2_line_1, ABSENT)              \
  V(88, FDCAN3_line_0, ABSENT)              \
  V(89, FDCAN3_line_1, ABSENT)              \
  V(90, RNG_IRQHandler, SPARE)              \
  V(91, LPUART1_IRQHandler, SPARE)          \
  V(92, I2C3_EV_IRQHandler, SPARE)          \
  V(93, I2C3_ER_IRQHandler, SPARE)          \
  V(94, DMAMUX_OVR_IRQHandler, SPARE)       \
  V(95, QUADSPI, ABSENT)                    \
  V(96, DMA1_channel_8, ABSENT)             \
  V(97, DMA2_Channel6_IRQHandler, SPARE)    \
  V(98, DMA2_channel_7, ABSENT)             \
  V(99, DMA2_channel_8, ABSENT)             \
  V(100, CORDIC_IRQHandler, SPARE)          \
  V(101, FMAC_IRQHandler, SPARE)
