// The start-up HAL subset on the clock, flash and power registers of the STM32G431:
// 1 ms SysTick time base, core voltage range 1 (boost), HSI16/HSE/PLL set-up and
// the system clock switch. The same code runs on the controller and on the
// simulated one. Every wait is a bounded poll that reads a register on each pass.
#include "g431_hal.h"

#include "g431_vectors.h"

// Polls before a wait gives up with HAL_TIMEOUT. The slowest wait, a PLL lock of a
// few tens of microseconds at 16 MHz, needs a few hundred.
static const uint32_t WARTE_DURCHLAEUFE = 1000000u;
static const uint32_t HSI16_HZ = 16000000u;
// Above this system clock the AHB runs divided by 2 for 1 us around a change.
static const uint32_t AHB_HALBIEREN_AB_HZ = 80000000u;
// Core clock bound for the 1 us wait when the PLL input (HSE) is not known here.
static const uint32_t HOECHSTER_TAKT_HZ = 250000000u;
static const uint32_t PRIGROUP_4_BIT_VORRANG = 3u;  // 4 bits pre-emption, 0 sub-priority
static const uint32_t HPRE_FELD_MAX = 0xFu;
static const uint32_t PPRE_FELD_MAX = 7u;

uint32_t SystemCoreClock = 16000000u;

static volatile uint32_t uwTick = 0u;
static uint32_t tick_prioritaet = TICK_INT_PRIORITY;

// ---------------------------------------------------------------- helpers

// Waits until the masked bits of `reg` equal `soll`; false once the polls run out.
static bool warte_auf(reg32& reg, uint32_t maske, uint32_t soll) {
  for (uint32_t n = 0u; n < WARTE_DURCHLAEUFE; ++n) {
    uint32_t wert = reg;
    if ((wert & maske) == soll) {
      return true;
    }
  }
  return false;
}

// At least 1 us at a core clock of at most `takt_hz`: each pass reads a register,
// which takes at least one core cycle.
static void warte_1us(uint32_t takt_hz) {
  uint32_t durchlaeufe = takt_hz / 1000000u + 1u;
  for (uint32_t n = 0u; n < durchlaeufe; ++n) {
    uint32_t wert = RCC->CFGR;
    (void)wert;
  }
}

static void setze_feld(reg32& reg, uint32_t maske, uint32_t wert) {
  uint32_t alt = reg;
  reg = (alt & ~maske) | (wert & maske);
}

static uint32_t sysclk_quelle(void) {
  uint32_t cfgr = RCC->CFGR;
  return (cfgr & RCC_CFGR_SWS) >> RCC_CFGR_SWS_Pos;
}

static uint32_t pll_quelle(void) {
  uint32_t pllcfgr = RCC->PLLCFGR;
  return pllcfgr & RCC_PLLCFGR_PLLSRC;
}

// PLL output R from the register values; 0 when fed by the HSE, whose frequency
// only the firmware knows.
static uint32_t pll_ausgang_hz(void) {
  uint32_t pllcfgr = RCC->PLLCFGR;
  if ((pllcfgr & RCC_PLLCFGR_PLLSRC) != RCC_PLLCFGR_PLLSRC_HSI) {
    return 0u;
  }
  uint32_t m = ((pllcfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos) + 1u;
  uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos;
  uint32_t r = (((pllcfgr & RCC_PLLCFGR_PLLR) >> RCC_PLLCFGR_PLLR_Pos) + 1u) * 2u;
  return HSI16_HZ / m * n / r;
}

// Core clock (HCLK) from the register values; 0 when it derives from the HSE.
static uint32_t hclk_hz(void) {
  static const uint8_t AHB_SCHIEBUNG[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
  uint32_t sysclk = 0u;
  uint32_t quelle = sysclk_quelle();
  if (quelle == RCC_CFGR_SW_HSI) {
    sysclk = HSI16_HZ;
  } else if (quelle == RCC_CFGR_SW_PLL) {
    sysclk = pll_ausgang_hz();
  }
  uint32_t cfgr = RCC->CFGR;
  return sysclk >> AHB_SCHIEBUNG[(cfgr & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
}

static bool pll_ist_sysclk(void) {
  return sysclk_quelle() == RCC_CFGR_SW_PLL;
}

static bool hsi_in_gebrauch(void) {
  uint32_t quelle = sysclk_quelle();
  return quelle == RCC_CFGR_SW_HSI ||
         (quelle == RCC_CFGR_SW_PLL && pll_quelle() == RCC_PLLCFGR_PLLSRC_HSI);
}

static bool hse_in_gebrauch(void) {
  uint32_t quelle = sysclk_quelle();
  return quelle == RCC_CFGR_SW_HSE ||
         (quelle == RCC_CFGR_SW_PLL && pll_quelle() == RCC_PLLCFGR_PLLSRC_HSE);
}

static uint32_t flash_latenz(void) {
  uint32_t acr = FLASH->ACR;
  return acr & FLASH_ACR_LATENCY;
}

// The new wait states are in force once FLASH_ACR reads them back.
static bool setze_latenz(uint32_t latenz) {
  setze_feld(FLASH->ACR, FLASH_ACR_LATENCY, latenz);
  return warte_auf(FLASH->ACR, FLASH_ACR_LATENCY, latenz);
}

// ---------------------------------------------------------------- time base

HAL_StatusTypeDef HAL_Init(void) {
  FLASH->ACR |= FLASH_ACR_PRFTEN;
  NVIC_SetPriorityGrouping(PRIGROUP_4_BIT_VORRANG);
  if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) {
    return HAL_ERROR;
  }
  // Low-level init: SYSCFG and PWR clocks (each read back so that the clock runs
  // before the first access), then the USB-C dead-battery pull-downs off.
  RCC->APB2ENR |= RCC_APB2ENR_SYSCFGEN;
  uint32_t zurueck = RCC->APB2ENR;
  RCC->APB1ENR1 |= RCC_APB1ENR1_PWREN;
  zurueck = RCC->APB1ENR1;
  (void)zurueck;
  PWR->CR3 |= PWR_CR3_UCPD_DBDIS;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_InitTick(uint32_t prioritaet) {
  if (prioritaet >= (1u << NVIC_PRIO_BITS)) {
    return HAL_ERROR;
  }
  if (SysTick_Config(SystemCoreClock / 1000u) != 0u) {
    return HAL_ERROR;
  }
  NVIC_SetPriority(SysTick_IRQn, prioritaet);
  tick_prioritaet = prioritaet;
  return HAL_OK;
}

void HAL_IncTick(void) {
  uwTick = uwTick + 1u;
}

uint32_t HAL_GetTick(void) {
  return uwTick;
}

extern "C" void SysTick_Handler(void) {
  HAL_IncTick();
}

// ---------------------------------------------------------------- core voltage

// Range 1 first (from range 2 the regulator settles, VOSF), then the mode: R1MODE
// clear is boost, set is normal. Entering boost while the core runs above 80 MHz
// halves the AHB clock around the change and restores it 1 us later.
HAL_StatusTypeDef HAL_PWREx_ControlVoltageScaling(uint32_t bereich) {
  if (bereich != PWR_REGULATOR_VOLTAGE_SCALE1_BOOST && bereich != PWR_REGULATOR_VOLTAGE_SCALE1) {
    return HAL_ERROR;
  }
  uint32_t cr1 = PWR->CR1;
  if ((cr1 & PWR_CR1_VOS) != PWR_CR1_VOS_RANGE1) {
    setze_feld(PWR->CR1, PWR_CR1_VOS, PWR_CR1_VOS_RANGE1);
    if (!warte_auf(PWR->SR2, PWR_SR2_VOSF, 0u)) {
      return HAL_TIMEOUT;
    }
  }
  if (bereich == PWR_REGULATOR_VOLTAGE_SCALE1) {
    PWR->CR5 |= PWR_CR5_R1MODE;
    return HAL_OK;
  }
  uint32_t cr5 = PWR->CR5;
  if ((cr5 & PWR_CR5_R1MODE) == 0u) {
    return HAL_OK;  // already boost
  }
  uint32_t cfgr = RCC->CFGR;
  uint32_t hpre = cfgr & RCC_CFGR_HPRE;
  bool halbieren = SystemCoreClock > AHB_HALBIEREN_AB_HZ && hpre < RCC_CFGR_HPRE_DIV2;
  if (halbieren) {
    setze_feld(RCC->CFGR, RCC_CFGR_HPRE, RCC_CFGR_HPRE_DIV2);
  }
  PWR->CR5 = cr5 & ~PWR_CR5_R1MODE;
  bool bereit = warte_auf(PWR->SR2, PWR_SR2_VOSF, 0u);
  if (halbieren) {
    warte_1us(SystemCoreClock);
    setze_feld(RCC->CFGR, RCC_CFGR_HPRE, hpre);
  }
  return bereit ? HAL_OK : HAL_TIMEOUT;
}

// ---------------------------------------------------------------- oscillators

// HSEBYP can only change while the HSE is off; HSEON follows it.
static HAL_StatusTypeDef stelle_hse(uint32_t zustand) {
  if (zustand != RCC_HSE_OFF && zustand != RCC_HSE_BYPASS) {
    return HAL_ERROR;
  }
  uint32_t cr = RCC->CR;
  if ((cr & (RCC_CR_HSEON | RCC_CR_HSEBYP)) == zustand) {
    return HAL_OK;
  }
  if (hse_in_gebrauch()) {
    return HAL_ERROR;
  }
  RCC->CR &= ~RCC_CR_HSEON;
  if (!warte_auf(RCC->CR, RCC_CR_HSERDY, 0u)) {
    return HAL_TIMEOUT;
  }
  RCC->CR &= ~RCC_CR_HSEBYP;
  if (zustand == RCC_HSE_OFF) {
    return HAL_OK;
  }
  RCC->CR |= RCC_CR_HSEBYP;
  RCC->CR |= RCC_CR_HSEON;
  return warte_auf(RCC->CR, RCC_CR_HSERDY, RCC_CR_HSERDY) ? HAL_OK : HAL_TIMEOUT;
}

static HAL_StatusTypeDef stelle_hsi(uint32_t zustand, uint32_t trimmung) {
  if (zustand == RCC_HSI_OFF) {
    if (hsi_in_gebrauch()) {
      return HAL_ERROR;
    }
    RCC->CR &= ~RCC_CR_HSION;
    return warte_auf(RCC->CR, RCC_CR_HSIRDY, 0u) ? HAL_OK : HAL_TIMEOUT;
  }
  if (zustand != RCC_HSI_ON || trimmung > (RCC_ICSCR_HSITRIM >> RCC_ICSCR_HSITRIM_Pos)) {
    return HAL_ERROR;
  }
  RCC->CR |= RCC_CR_HSION;
  if (!warte_auf(RCC->CR, RCC_CR_HSIRDY, RCC_CR_HSIRDY)) {
    return HAL_TIMEOUT;
  }
  setze_feld(RCC->ICSCR, RCC_ICSCR_HSITRIM, trimmung << RCC_ICSCR_HSITRIM_Pos);
  return HAL_OK;
}

// Factors the PLL accepts: M 1..16, N 8..127, R 2/4/6/8, input HSI16 or HSE.
static bool pll_faktoren_gueltig(const RCC_PLLInitTypeDef* pll) {
  bool quelle_ok = pll->PLLSource == RCC_PLLSOURCE_HSI || pll->PLLSource == RCC_PLLSOURCE_HSE;
  bool m_ok = pll->PLLM >= 1u && pll->PLLM <= 16u;
  bool n_ok = pll->PLLN >= 8u && pll->PLLN <= 127u;
  bool r_ok = pll->PLLR >= 2u && pll->PLLR <= 8u && pll->PLLR % 2u == 0u;
  return quelle_ok && m_ok && n_ok && r_ok;
}

// A running PLL is stopped before its factors change; only output R is enabled.
static HAL_StatusTypeDef stelle_pll(const RCC_PLLInitTypeDef* pll) {
  if (pll->PLLState == RCC_PLL_NONE) {
    return HAL_OK;
  }
  bool ein = pll->PLLState == RCC_PLL_ON;
  if (pll_ist_sysclk() || (!ein && pll->PLLState != RCC_PLL_OFF) ||
      (ein && !pll_faktoren_gueltig(pll))) {
    return HAL_ERROR;
  }
  RCC->CR &= ~RCC_CR_PLLON;
  if (!warte_auf(RCC->CR, RCC_CR_PLLRDY, 0u)) {
    return HAL_TIMEOUT;
  }
  if (!ein) {
    return HAL_OK;
  }
  RCC->PLLCFGR = pll->PLLSource | (pll->PLLM - 1u) << RCC_PLLCFGR_PLLM_Pos |
                 pll->PLLN << RCC_PLLCFGR_PLLN_Pos | (pll->PLLR / 2u - 1u) << RCC_PLLCFGR_PLLR_Pos |
                 RCC_PLLCFGR_PLLREN;
  RCC->CR |= RCC_CR_PLLON;
  return warte_auf(RCC->CR, RCC_CR_PLLRDY, RCC_CR_PLLRDY) ? HAL_OK : HAL_TIMEOUT;
}

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* osc) {
  if (osc == nullptr) {
    return HAL_ERROR;
  }
  HAL_StatusTypeDef status = HAL_OK;
  if ((osc->OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0u) {
    status = stelle_hse(osc->HSEState);
  }
  if (status == HAL_OK && (osc->OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0u) {
    status = stelle_hsi(osc->HSIState, osc->HSICalibrationValue);
  }
  if (status == HAL_OK) {
    status = stelle_pll(&osc->PLL);
  }
  return status;
}

// ---------------------------------------------------------------- bus clocks

static bool quelle_bereit(uint32_t quelle) {
  uint32_t cr = RCC->CR;
  switch (quelle) {
    case RCC_SYSCLKSOURCE_HSI:
      return (cr & RCC_CR_HSIRDY) != 0u;
    case RCC_SYSCLKSOURCE_HSE:
      return (cr & RCC_CR_HSERDY) != 0u;
    case RCC_SYSCLKSOURCE_PLLCLK:
      return (cr & RCC_CR_PLLRDY) != 0u;
    default:
      return false;
  }
}

// Switches SYSCLK and then sets the AHB divider `hpre`. Towards a PLL clock above
// 80 MHz (or one from the HSE, whose frequency is not known here) the AHB runs
// divided by 2 during the switch and for 1 us after it.
static HAL_StatusTypeDef schalte_sysclk(uint32_t quelle, uint32_t hpre) {
  if (!quelle_bereit(quelle)) {
    return HAL_ERROR;
  }
  uint32_t pll_hz = pll_ausgang_hz();
  uint32_t cfgr = RCC->CFGR;
  bool halbieren = quelle == RCC_SYSCLKSOURCE_PLLCLK &&
                   (pll_hz == 0u || pll_hz > AHB_HALBIEREN_AB_HZ) &&
                   (cfgr & RCC_CFGR_HPRE) < RCC_CFGR_HPRE_DIV2;
  if (halbieren) {
    setze_feld(RCC->CFGR, RCC_CFGR_HPRE, RCC_CFGR_HPRE_DIV2);
  }
  setze_feld(RCC->CFGR, RCC_CFGR_SW, quelle);
  if (!warte_auf(RCC->CFGR, RCC_CFGR_SWS, quelle << RCC_CFGR_SWS_Pos)) {
    return HAL_TIMEOUT;
  }
  if (halbieren) {
    warte_1us(pll_hz != 0u ? pll_hz : HOECHSTER_TAKT_HZ);
  }
  setze_feld(RCC->CFGR, RCC_CFGR_HPRE, hpre);
  return HAL_OK;
}

// Dividers are the register field values (0 = not divided). More wait states go
// in before the clock rises, fewer after it has fallen. SystemCoreClock follows
// the registers; a clock from the HSE leaves it to the caller, who knows the HSE.
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* clk, uint32_t latenz) {
  if (clk == nullptr || latenz > FLASH_ACR_LATENCY || clk->AHBCLKDivider > HPRE_FELD_MAX ||
      clk->APB1CLKDivider > PPRE_FELD_MAX || clk->APB2CLKDivider > PPRE_FELD_MAX) {
    return HAL_ERROR;
  }
  if (latenz > flash_latenz() && !setze_latenz(latenz)) {
    return HAL_ERROR;
  }
  uint32_t cfgr = RCC->CFGR;
  uint32_t hpre = cfgr & RCC_CFGR_HPRE;
  if ((clk->ClockType & RCC_CLOCKTYPE_HCLK) != 0u) {
    hpre = clk->AHBCLKDivider << RCC_CFGR_HPRE_Pos;
  }
  if ((clk->ClockType & RCC_CLOCKTYPE_SYSCLK) != 0u) {
    HAL_StatusTypeDef status = schalte_sysclk(clk->SYSCLKSource, hpre);
    if (status != HAL_OK) {
      return status;
    }
  } else {
    setze_feld(RCC->CFGR, RCC_CFGR_HPRE, hpre);
  }
  if ((clk->ClockType & RCC_CLOCKTYPE_PCLK1) != 0u) {
    setze_feld(RCC->CFGR, RCC_CFGR_PPRE1, clk->APB1CLKDivider << RCC_CFGR_PPRE1_Pos);
  }
  if ((clk->ClockType & RCC_CLOCKTYPE_PCLK2) != 0u) {
    setze_feld(RCC->CFGR, RCC_CFGR_PPRE2, clk->APB2CLKDivider << RCC_CFGR_PPRE2_Pos);
  }
  if (latenz < flash_latenz() && !setze_latenz(latenz)) {
    return HAL_ERROR;
  }
  uint32_t hclk = hclk_hz();
  if (hclk != 0u) {
    SystemCoreClock = hclk;
  }
  return HAL_InitTick(tick_prioritaet);
}
