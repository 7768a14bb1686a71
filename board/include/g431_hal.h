// The small subset of the platform HAL that start-up calls, written by this
// project on the register map: power-on init with the 1 ms SysTick time base,
// core voltage scaling, oscillator/PLL set-up and bus clock switch. Only the
// record fields and constants the counter uses exist.
#pragma once

#include <stdint.h>

#include "g431_core.h"

typedef enum { HAL_OK = 0, HAL_ERROR = 1, HAL_BUSY = 2, HAL_TIMEOUT = 3 } HAL_StatusTypeDef;

typedef struct {
  uint32_t PLLState;
  uint32_t PLLSource;
  uint32_t PLLM;
  uint32_t PLLN;
  uint32_t PLLP;
  uint32_t PLLQ;
  uint32_t PLLR;
} RCC_PLLInitTypeDef;

typedef struct {
  uint32_t OscillatorType;
  uint32_t HSEState;
  uint32_t HSIState;
  uint32_t HSICalibrationValue;
  RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

typedef struct {
  uint32_t ClockType;
  uint32_t SYSCLKSource;
  uint32_t AHBCLKDivider;
  uint32_t APB1CLKDivider;
  uint32_t APB2CLKDivider;
} RCC_ClkInitTypeDef;

#define RCC_OSCILLATORTYPE_NONE 0u
#define RCC_OSCILLATORTYPE_HSE 1u
#define RCC_OSCILLATORTYPE_HSI 2u
#define RCC_HSE_OFF 0u
#define RCC_HSE_BYPASS (RCC_CR_HSEBYP | RCC_CR_HSEON)
#define RCC_HSI_OFF 0u
#define RCC_HSI_ON RCC_CR_HSION
#define RCC_HSICALIBRATION_DEFAULT 64u
#define RCC_PLL_NONE 0u
#define RCC_PLL_OFF 1u
#define RCC_PLL_ON 2u
#define RCC_PLLSOURCE_HSI RCC_PLLCFGR_PLLSRC_HSI
#define RCC_PLLSOURCE_HSE RCC_PLLCFGR_PLLSRC_HSE
#define RCC_PLLM_DIV1 1u
#define RCC_PLLM_DIV2 2u
#define RCC_PLLM_DIV3 3u
#define RCC_PLLM_DIV4 4u
#define RCC_PLLP_DIV2 2u
#define RCC_PLLQ_DIV2 2u
#define RCC_PLLR_DIV2 2u

#define RCC_CLOCKTYPE_SYSCLK 1u
#define RCC_CLOCKTYPE_HCLK 2u
#define RCC_CLOCKTYPE_PCLK1 4u
#define RCC_CLOCKTYPE_PCLK2 8u
#define RCC_SYSCLKSOURCE_HSI RCC_CFGR_SW_HSI
#define RCC_SYSCLKSOURCE_HSE RCC_CFGR_SW_HSE
#define RCC_SYSCLKSOURCE_PLLCLK RCC_CFGR_SW_PLL
#define RCC_SYSCLK_DIV1 0u
#define RCC_HCLK_DIV1 0u

#define FLASH_LATENCY_0 0u
#define FLASH_LATENCY_4 4u
#define FLASH_LATENCY_6 6u

#define PWR_REGULATOR_VOLTAGE_SCALE1_BOOST 0u
#define PWR_REGULATOR_VOLTAGE_SCALE1 PWR_CR1_VOS_RANGE1

#define TICK_INT_PRIORITY 14u

// Core clock in Hz as the platform keeps it; 16 MHz (HSI16) after reset.
extern uint32_t SystemCoreClock;

HAL_StatusTypeDef HAL_Init(void);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
HAL_StatusTypeDef HAL_InitTick(uint32_t prioritaet);
HAL_StatusTypeDef HAL_PWREx_ControlVoltageScaling(uint32_t bereich);
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* osc);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* clk, uint32_t latenz);
