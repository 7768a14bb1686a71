// Entry point: platform HAL, start-up clock, then the counter's own start-up and
// supervision loop, which never returns.
#include "main.h"

#include "G431_gpio_timer.h"
#include "Quarlo_G431.h"

int main(void) {
  HAL_Init();
  SystemClock_Config();
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOFEN);
  quarlo_g431();
  while (true) {
    __NOP();
  }
}

void SystemClock_Config(void) {
  RCC_OscInitTypeDef osc = {};
  RCC_ClkInitTypeDef clk = {};

  // Range 1 boost has to be in force before the switch to 170 MHz below; normal range 1 carries
  // the core only to 150 MHz.
  HAL_PWREx_ControlVoltageScaling(PWR_REGULATOR_VOLTAGE_SCALE1_BOOST);

  // 16 MHz / 4 x 85 / 2 = 170 MHz
  osc.OscillatorType = RCC_OSCILLATORTYPE_HSI;
  osc.HSIState = RCC_HSI_ON;
  osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  osc.PLL.PLLState = RCC_PLL_ON;
  osc.PLL.PLLSource = RCC_PLLSOURCE_HSI;
  osc.PLL.PLLM = RCC_PLLM_DIV4;
  osc.PLL.PLLN = 85;
  osc.PLL.PLLP = RCC_PLLP_DIV2;
  osc.PLL.PLLQ = RCC_PLLQ_DIV2;
  // SYSCLK is fed from the R output, so this divider, not P or Q, turns the 340 MHz of the VCO
  // into 170 MHz.
  osc.PLL.PLLR = RCC_PLLR_DIV2;
  HAL_RCC_OscConfig(&osc);

  clk.ClockType =
      RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
  clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
  clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
  clk.APB1CLKDivider = RCC_HCLK_DIV1;
  clk.APB2CLKDivider = RCC_HCLK_DIV1;
  // At 170 MHz the flash needs four wait states; with fewer the core could fetch wrong data.
  HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_4);
}
