// Start-up, supervision loop and idle step of the counter, and the clock and
// reference management: turbo test, HSI16 PLL, measurement and selection of the
// reference, reference PLL, calibrated time base and the clock-failure NMI.
//
// Every wait on the clock controller is bounded. A PLL that does not lock, or a
// switch that does not complete, leaves the core on HSI16 without PLL and with the
// PLL source cleared, so the supervision loop goes back to the reference search.
#include "Quarlo_G431.h"

#include <string.h>

#include "G431_Bedienung.h"
#include "G431_F1_messung_reg.h"
#include "G431_ee_adressen.h"
#include "G431_ee_iic.h"
#include "G431_ee_save_recall.h"
#include "G431_f_limit.h"
#include "G431_gpio_timer.h"
#include "G431_lcd.h"
#include "G431_serio_input.h"
#include "G431_tasten_def.h"
#include "G431_usart2.h"
#include "board.h"

// ---------------------------------------------------------------- settings and state
volatile uint32_t soll_frequenz = 170000000;
uint32_t hse_value = 0;
volatile double F_ref = 0.0;
uint8_t ex_ref_aktiv = 0;
int32_t Fintern_offset = 0;
int32_t Fextern_offset = 0;
int32_t F1_offset = 0;
uint32_t abgleich_zeit_intern = 100;
uint32_t abgleich_zeit_extern = 600;
uint32_t abgleich_zeit = 600;

uint8_t anzeige_funktion = 0;
volatile uint8_t F1_reg_modus = 4;
uint8_t ser_ausgabe_kanal = 1;
uint8_t anzeige_format = 0;
uint8_t nur_MHz = 0;
volatile uint8_t NMI_flag = 0;

char vesk[17] = "      vesk      ";
char version[17] = "QUARLO-G431 V1.4";

// ---------------------------------------------------------------- constants
constexpr uint32_t SOLL_FREQUENZ_NORMAL = 170000000;
constexpr uint32_t SOLL_FREQUENZ_TURBO = 240000000;
constexpr uint32_t HSI16_FREQUENZ = 16000000;

// Polls of a clock-controller flag before giving up: over 1 ms even at 240 MHz
// with a few cycles per poll, against 4 us for HSI16, about 40 us for a PLL lock
// and a few cycles for a clock switch.
constexpr uint32_t RCC_WARTE_MAX = 100000;
// Polls of the HSE ready flag (2 us in bypass mode with a clock present).
constexpr uint32_t HSE_WARTE_MAX = 10000;

// Above this system clock the AHB runs divided by 2 across a switch and for 1 us
// after it, so that the core supply does not under- or overshoot.
constexpr uint32_t AHB_HALBIEREN_AB_HZ = 80000000;

// The PLL's ranges in the datasheet: N, the input after M and the VCO. The VCO
// also runs above its 344 MHz rating: 480 MHz with the turbo bridge.
constexpr uint32_t PLL_N_MIN = 8;
constexpr uint32_t PLL_N_MAX = 127;
constexpr uint32_t PLL_M_MAX = 16;
constexpr uint32_t PLL_EINGANG_MIN_HZ = 2660000;
constexpr uint32_t PLL_EINGANG_MAX_HZ = 16000000;
constexpr uint32_t PLL_VCO_MIN_HZ = 96000000;

// ---------------------------------------------------------------- register helpers
static uint32_t lese_pin(GPIO_TypeDef* port, uint32_t pin) {
  uint32_t idr = port->IDR;
  return (idr >> pin) & 1u;
}

// Polls until (reg & maske) == soll. 0 = reached, 1 = the bound ran out.
static uint8_t warte_rcc(reg32& reg, uint32_t maske, uint32_t soll) {
  for (uint32_t n = 0; n < RCC_WARTE_MAX; n++) {
    uint32_t wert = reg;
    if ((wert & maske) == soll) {
      return 0;
    }
  }
  return 1;
}

// 0 = HSE ready, 1 = no reference clock within the polls.
static uint8_t warte_hse_bereit(void) {
  volatile uint32_t timeout_cnt = 0;
  while (timeout_cnt < HSE_WARTE_MAX) {
    uint32_t cr = RCC->CR;
    if ((cr & RCC_CR_HSERDY) != 0) {
      return 0;
    }
    timeout_cnt = timeout_cnt + 1;
  }
  return 1;
}

// At least 1 us at a core clock of at most `takt_hz`: each pass reads a register,
// which takes at least one core cycle.
static void warte_1us(uint32_t takt_hz) {
  uint32_t durchlaeufe = takt_hz / 1000000u + 1u;
  for (uint32_t n = 0; n < durchlaeufe; n++) {
    uint32_t wert = RCC->CFGR;
    (void)wert;
  }
}

static void setze_ahb_teiler(uint32_t hpre) {
  uint32_t cfgr = RCC->CFGR;
  RCC->CFGR = (cfgr & ~RCC_CFGR_HPRE) | hpre;
}

// ---------------------------------------------------------------- PLL switching
// PLLCFGR with output R on and divided by 2, outputs P and Q off. M and N are
// kept inside their fields, so a factor out of range never touches other bits.
static uint32_t pllcfgr_wert(uint32_t quelle, uint32_t pll_m, uint32_t pll_n) {
  return quelle | (((pll_m - 1u) << RCC_PLLCFGR_PLLM_Pos) & RCC_PLLCFGR_PLLM) |
         ((pll_n << RCC_PLLCFGR_PLLN_Pos) & RCC_PLLCFGR_PLLN) | RCC_PLLCFGR_PLLREN;
}

// Switches the system clock: clears `loeschen` and sets `setzen` in CFGR, then
// waits for the switch status `sws`. When `schneller_hz`, the faster of the two
// clocks, lies above 80 MHz, the AHB runs divided by 2 across the switch and for
// 1 us after it. 0 = done, 1 = the switch did not complete.
static uint8_t schalte_sysclk(uint32_t loeschen, uint32_t setzen, uint32_t sws,
                              uint32_t schneller_hz) {
  uint8_t halbieren = (schneller_hz > AHB_HALBIEREN_AB_HZ) ? 1 : 0;
  if (halbieren != 0) {
    setze_ahb_teiler(RCC_CFGR_HPRE_DIV2);
  }
  uint32_t cfgr = RCC->CFGR;
  RCC->CFGR = (cfgr & ~loeschen) | setzen;
  uint8_t fehler = warte_rcc(RCC->CFGR, RCC_CFGR_SWS, sws);
  if (halbieren != 0) {
    warte_1us(schneller_hz);
    setze_ahb_teiler(0);
  }
  return fehler;
}

// Core to HSI16 (clearing the upper bit of SW turns PLL into HSI16); the AHB step
// when the core leaves a PLL. 0 = done, 1 = the switch did not complete.
static uint8_t auf_hsi16_schalten(void) {
  uint32_t cfgr = RCC->CFGR;
  uint32_t takt = ((cfgr & RCC_CFGR_SWS) == RCC_CFGR_SWS_PLL) ? SystemCoreClock : 0u;
  return schalte_sysclk(RCC_CFGR_SW_1, 0, RCC_CFGR_SWS_HSI, takt);
}

// Core to HSI16, then PLL off. PLLON cannot be cleared while the PLL drives the
// core, and the PLL factors take writes only once it has stopped, so both steps
// are awaited. 0 = done, 1 = the switch or the stop did not complete.
static uint8_t pll_aus_auf_hsi16(void) {
  if (auf_hsi16_schalten() != 0) {
    return 1;
  }
  RCC->CR &= ~RCC_CR_PLLON;
  return warte_rcc(RCC->CR, RCC_CR_PLLRDY, 0);
}

// Safe clock after a PLL that did not lock or a switch that did not complete:
// HSI16 without PLL, PLL source cleared so that nothing takes it for the
// reference PLL, and the clock records naming 16 MHz.
static void bleibe_auf_hsi16(void) {
  if (pll_aus_auf_hsi16() == 0) {
    RCC->PLLCFGR = RCC_PLLCFGR_RESET;
  }
  F_ref = HSI16_FREQUENZ;
  SystemCoreClock = HSI16_FREQUENZ;
}

// PLL on and the core onto it once it has locked, with the AHB step up to a PLL
// clock `ziel_hz` above 80 MHz. 0 = core on the PLL; 1 = a wait ran out and the
// core stays on HSI16.
static uint8_t pll_ein_und_umschalten(uint32_t ziel_hz) {
  RCC->CR |= RCC_CR_PLLON;
  if (warte_rcc(RCC->CR, RCC_CR_PLLRDY, RCC_CR_PLLRDY) != 0) {
    bleibe_auf_hsi16();
    return 1;
  }
  if (schalte_sysclk(0, RCC_CFGR_SW_PLL, RCC_CFGR_SWS_PLL, ziel_hz) != 0) {
    bleibe_auf_hsi16();
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- clock and reference
uint8_t turbo_test(void) {
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN);
  setze_pin_feld(GPIOA->MODER, 5, 2, GPIO_MODE_INPUT);
  setze_pin_feld(GPIOA->PUPDR, 5, 2, GPIO_PULL_UP);
  setze_pin_feld(GPIOA->MODER, 6, 2, GPIO_MODE_OUTPUT);  // drives its reset level 0

  for (volatile uint32_t i = 0; i < 1000; i = i + 1) {  // settling
    __NOP();
  }
  if (lese_pin(GPIOA, 5) != 0) {
    return 0;  // PA5 does not follow PA6 low
  }
  set_pin(GPIOA, 6, 1);
  for (volatile uint32_t i = 0; i < 1000; i = i + 1) {
    __NOP();
  }
  return (lese_pin(GPIOA, 5) != 0) ? 1 : 0;
}

void HSI_einschalten(void) {
  uint32_t pll_n = (soll_frequenz / 1000000u) * 8u / 16u;  // M 4, R 2: 2 MHz per step of N

  RCC->CICR = RCC_CICR_CSSC;
  RCC->CR |= RCC_CR_HSION;
  if (warte_rcc(RCC->CR, RCC_CR_HSIRDY, RCC_CR_HSIRDY) != 0) {
    return;  // no HSI16 to fall back on: the clock stays as it runs
  }
  if (pll_aus_auf_hsi16() != 0) {
    return;  // the PLL did not stop and cannot be reprogrammed
  }
  RCC->PLLCFGR = pllcfgr_wert(RCC_PLLCFGR_PLLSRC_HSI, 4, pll_n);
  if (pll_ein_und_umschalten(pll_n * (HSI16_FREQUENZ / 8u)) != 0) {
    return;
  }
  F_ref = pll_n * 16e6 * 0.125;
  SystemCoreClock = (uint32_t)F_ref;
}

// TIM17 counts HSI16 periods (62.5 ns); channel 1 captures every 8th rising edge
// of HSE/32, that is once per 256 reference periods.
static void starte_tim17_hse32(void) {
  takt_ein(RCC->APB2ENR, RCC_APB2ENR_TIM17EN);
  TIM17->CR1 = 0;
  TIM17->DIER = 0;
  TIM17->CCMR1 = (1u << TIM_CCMR1_CC1S_Pos) | (3u << TIM_CCMR1_IC1PSC_Pos);
  TIM17->CCER = TIM_CCER_CC1E;
  TIM17->OR1 = TIM17_OR1_HSE32EN;
  TIM17->TISEL = TIM17_TISEL_TI1SEL_HSE32;
  TIM17->CNT = 0;
  TIM17->CR1 = TIM_CR1_CEN;
  TIM17->PSC = 0;  // prescaler and period are the reset values
  TIM17->ARR = 0xFFFF;
}

// Counts from the first capture (`cap_wert`, seen with status `sr`) to the next
// one; 0 if that does not come within one counter period. The 16-bit difference of
// a longer interval would alias, so the wraps since the first capture are counted
// (a wrap flagged together with a capture lies before it when the capture is in
// the lower half of the count) and the wait ends at the second wrap, when a full
// period has surely passed: 8.2 ms at most.
static uint32_t capture_abstand(uint32_t sr, uint32_t cap_wert) {
  uint32_t ueberlauf = 0;
  if ((sr & TIM_SR_UIF) != 0 && cap_wert >= TIM17_PERIODE / 2) {
    ueberlauf = TIM17_PERIODE;  // that wrap came after the first capture
  }
  TIM17->SR = 0;
  while (ueberlauf < 2 * TIM17_PERIODE) {
    sr = TIM17->SR;
    if ((sr & TIM_SR_CC1IF) != 0) {
      uint32_t c = TIM17->CCR1;
      uint32_t dauer =
          (uint32_t)(berechne_zeitstempel(ueberlauf, c, (sr & TIM_SR_UIF) != 0) - cap_wert);
      return (dauer < TIM17_PERIODE) ? dauer : 0;
    }
    if ((sr & TIM_SR_UIF) != 0) {
      TIM17->SR = ~TIM_SR_UIF;
      ueberlauf += TIM17_PERIODE;
    }
  }
  return 0;
}

// Reference frequency in whole MHz from two captures of TIM17; 0 = none.
static uint32_t miss_referenz(void) {
  starte_tim17_hse32();
  while ((TIM17->SR & TIM_SR_UIF) == 0) {  // first wrap, 4.096 ms
  }
  TIM17->SR = 0;
  uint32_t sr;
  do {
    sr = TIM17->SR;
  } while ((sr & (TIM_SR_CC1IF | TIM_SR_UIF)) == 0);
  if ((sr & TIM_SR_CC1IF) == 0) {
    return 0;  // no reference edge within one counter period
  }
  uint32_t cap_wert = TIM17->CCR1;
  uint32_t d = capture_abstand(sr, cap_wert);  // HSI16 periods per 256 reference periods
  if (d == 0) {
    return 0;  // the second capture did not come in time
  }
  // 4177 lies about 2 % above the 4096 counts of 1 MHz; the quotient is cut to 8 bits.
  return (uint32_t)(uint8_t)(4177u / d) * 1000000u;
}

uint32_t HSE_testen(void) {
  hse_value = 0;
  RCC->CR |= RCC_CR_HSION;
  if (warte_rcc(RCC->CR, RCC_CR_HSIRDY, RCC_CR_HSIRDY) != 0) {
    return 0;
  }
  if (auf_hsi16_schalten() != 0) {
    return 0;
  }
  RCC->CFGR = RCC_CFGR_SW_HSI;  // all bus dividers 1: the timers count at 16 MHz
  uint32_t cr = RCC->CR;
  RCC->CR = RCC_CR_HSION | (cr & RCC_CR_CSSON);  // PLL and HSE off; CSSON cannot be cleared
  // PLL factors and HSEBYP take writes only once PLL and HSE have stopped.
  if (warte_rcc(RCC->CR, RCC_CR_PLLRDY | RCC_CR_HSERDY, 0) != 0) {
    return 0;
  }
  RCC->PLLCFGR = RCC_PLLCFGR_RESET;

  RCC->CR |= RCC_CR_HSEBYP;  // the reference is a clock signal, no crystal
  RCC->CIER = 0;
  RCC->CR |= RCC_CR_HSEON;
  if (warte_hse_bereit() != 0) {
    return 0;
  }

  hse_value = miss_referenz();
  RCC->APB2RSTR |= RCC_APB2RSTR_TIM17RST;  // TIM17 back to reset for the F1 measurement
  RCC->APB2RSTR &= ~RCC_APB2RSTR_TIM17RST;
  RCC->APB2ENR &= ~RCC_APB2ENR_TIM17EN;
  return hse_value;
}

void berechne_pllm_plln(uint32_t* pll_m, uint32_t* pll_n, uint32_t hse, uint32_t f_soll) {
  uint32_t m;
  if (hse == 10000000u) {
    m = (f_soll == SOLL_FREQUENZ_NORMAL) ? 3u : 2u;  // every caller passes soll_frequenz
  } else {
    m = 1;
    if (hse >= 8000000u) m++;
    if (hse >= 12000000u) m++;
    if (hse >= 16000000u) m++;
    if (hse >= 20000000u) m++;
  }
  uint32_t hse_mhz = hse / 1000000u;
  *pll_m = m;
  *pll_n = (hse_mhz == 0) ? 0u : (f_soll / 1000000u * m * 2u) / hse_mhz;
}

uint8_t pll_faktoren_gueltig(uint32_t pll_m, uint32_t pll_n, uint32_t hse) {
  if (pll_m == 0 || pll_m > PLL_M_MAX || pll_n < PLL_N_MIN || pll_n > PLL_N_MAX) {
    return 0;
  }
  uint32_t eingang = hse / pll_m;
  if (eingang < PLL_EINGANG_MIN_HZ || eingang > PLL_EINGANG_MAX_HZ) {
    return 0;
  }
  return ((uint64_t)eingang * pll_n >= PLL_VCO_MIN_HZ) ? 1 : 0;
}

uint8_t referenz_passend(uint32_t hse, uint32_t f_soll) {
  uint32_t m = 0;
  uint32_t n = 0;
  berechne_pllm_plln(&m, &n, hse, f_soll);
  return pll_faktoren_gueltig(m, n, hse);
}

void aktiviere_HSE_pll(uint32_t pll_m, uint32_t pll_n, uint32_t hse) {
  if (pll_faktoren_gueltig(pll_m, pll_n, hse) == 0) {
    return;  // factors the PLL cannot take: the clock stays as it is
  }
  RCC->CICR = RCC_CICR_CSSC;
  RCC->CR |= RCC_CR_HSEON;
  if (warte_hse_bereit() != 0) {
    return;  // no reference: the clock stays as it is
  }
  if (pll_aus_auf_hsi16() != 0) {
    return;  // the PLL did not stop and cannot be reprogrammed
  }
  RCC->PLLCFGR = pllcfgr_wert(RCC_PLLCFGR_PLLSRC_HSE, pll_m, pll_n);  // HSEBYP stays set
  const double takt = nenntakt(pll_n, hse, pll_m);
  if (pll_ein_und_umschalten((uint32_t)takt) != 0) {
    return;
  }
  F_ref = takt;
  SystemCoreClock = (uint32_t)F_ref;
}

double nenntakt(uint32_t pll_n, uint32_t hse, uint32_t pll_m) {
  return ((double)pll_n * (double)hse) / (double)pll_m * 0.5;
}

void HSE_einschalten(uint32_t hse_takt, uint32_t f_soll) {
  uint32_t m = 0;
  uint32_t n = 0;
  berechne_pllm_plln(&m, &n, hse_takt, f_soll);
  aktiviere_HSE_pll(m, n, hse_takt);
}

void aktiviere_referenz(uint8_t ex_ref) {
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOBEN);
  setze_pin_feld(GPIOB->MODER, 0, 2, GPIO_MODE_INPUT);
  setze_pin_feld(GPIOB->PUPDR, 0, 2, GPIO_PULL_NONE);
  setze_pin_feld(GPIOB->MODER, 8, 2, GPIO_MODE_OUTPUT);
  if (ex_ref != 0) {
    set_pin(GPIOB, 8, 1);
    ex_ref_aktiv = 1;
  } else {
    set_pin(GPIOB, 8, 0);
    ex_ref_aktiv = 0;
  }
}

void waehle_abgleich_werte(void) {
  if (ex_ref_aktiv == 0) {
    F1_offset = Fintern_offset;
    abgleich_zeit = abgleich_zeit_intern;
  } else {
    F1_offset = Fextern_offset;
    abgleich_zeit = abgleich_zeit_extern;
  }
}

double berechne_takt_aus_offset(double f_ref, int32_t offset) {
  return ((double)offset * f_ref) * 1e-11 + f_ref;
}

void berechne_F1_takt(void) {
  waehle_abgleich_werte();
  setze_F1_taktfrequenz(berechne_takt_aus_offset(F_ref, F1_offset));
}

double lese_F_ref(void) {
  // The NMI cannot be held off: it may rewrite F_ref during a read (two word
  // loads) or between two. A read it split differs from the read after it, so
  // two reads in a row that agree hold one whole value, the one before the NMI
  // or the one after it.
  // They are compared bit for bit, so that no value (not even a NaN) reads as torn.
  double erster;
  double zweiter;
  do {
    erster = F_ref;
    zweiter = F_ref;
  } while (memcmp(&erster, &zweiter, sizeof erster) != 0);
  return erster;
}

void NMI_Handler(void) {
  // The clock controller has already put the core on HSI16; HSI_einschalten clears
  // the failure flag first, so the NMI does not repeat.
  HSI_einschalten();
  NMI_flag = 1;
}

// ---------------------------------------------------------------- start-up
void lade_einstellungen(void) {
  uint8_t marke = 0;
  if (ee_read_uint8(EE_ADR_MARKE, &marke) == 0 && marke == EE_MARKE_WERT) {
    lese_ee_F1_parameter();
    lese_ee_F2_parameter();
    lese_ee_allgemein_parameter();
  } else {  // fresh EEPROM, or none: store the built-in defaults
    schreibe_ee_F1_parameter();
    schreibe_ee_F2_parameter();
    schreibe_ee_allgemein_parameter();
    // The marker last: a start cut short by a power loss leaves slots unwritten
    // and no marker, and the next start stores the defaults again.
    ee_write_uint8(EE_ADR_MARKE, EE_MARKE_WERT);
  }
}

static void starte_system(void) {
  soll_frequenz = SOLL_FREQUENZ_NORMAL;
  if (turbo_test() == 1) {
    soll_frequenz = SOLL_FREQUENZ_TURBO;
    uint32_t acr = FLASH->ACR;
    FLASH->ACR = (acr & ~FLASH_ACR_LATENCY) | (FLASH_LATENCY_6 << FLASH_ACR_LATENCY_Pos);
  }
  HSI_einschalten();
  delay_ms(100);
  lade_einstellungen();
  init_t15();
  init_usart2();
  lese_baudraten_index();
  lcd_init();
  init_zeilen_breite(lcd_breite);
  setze_kontrast(lcd_kontrast);
  lcd_zeile1(vesk);
  lcd_zeile2(version);
  delay_ms(2000);
  RCC->CR |= RCC_CR_CSSON;  // from here a failing reference raises the NMI
}

// ---------------------------------------------------------------- supervision loop
// The PLL runs from the reference when its source field selects HSE (bit 0 set).
static uint8_t laeuft_auf_referenz(void) {
  uint32_t pllcfgr = RCC->PLLCFGR;
  return ((pllcfgr & RCC_PLLCFGR_PLLSRC_0) != 0) ? 1 : 0;
}

static uint32_t ext_referenz_vorhanden(void) {
  return lese_pin(GPIOB, 0);
}

static void suche_referenz(void) {
  aktiviere_referenz(0);
  lcd_clear();
  lcd_zeile1("      STOPP!      ");
  lcd_zeile2("  Referenz fehlt  ");
  // A reference the PLL cannot take (too slow for the factors) reads as absent:
  // the counter stays on HSI16 and on these screens until a usable one is found.
  while (true) {
    while (HSE_testen() == 0) {
    }
    if (ext_referenz_vorhanden() != 0) {
      aktiviere_referenz(1);
    }
    HSE_testen();  // measures the source now selected
    if (hse_value != 0 && referenz_passend(hse_value, soll_frequenz) != 0) {
      break;
    }
    aktiviere_referenz(0);
  }
  lcd_clear();
  HSE_einschalten(hse_value, soll_frequenz);
  if (ext_referenz_vorhanden() != 0) {
    lcd_zeile1("ext-Ref. erkannt");
  } else {
    lcd_zeile1("int-Ref. erkannt");
  }
  char s[20];
  wandel_Fx("", (double)hse_value, 0, s, 10);
  lcd_zeile2(s);
  delay_ms(1000);
}

static void bediene_taste(uint8_t c) {
  if (c == TASTE_A) {
    if (anzeige_funktion < ANZEIGE_FUNKTION_MAX) {
      anzeige_funktion++;
      ee_write_uint8(EE_ADR_ANZEIGE_FUNKTION, anzeige_funktion);
    }
  } else if (c == TASTE_B) {
    if (anzeige_funktion > 0) {
      anzeige_funktion--;
      ee_write_uint8(EE_ADR_ANZEIGE_FUNKTION, anzeige_funktion);
    }
  } else if (c == TASTE_D) {
    ausgabe_sperre = 1;
    G431_hauptmenue();
    ausgabe_sperre = 0;
    update_header = 1;
  }
  // every other code, "X" included, is ignored here
}

// Reference plugged in or pulled out: PB0 (present) differs from PB8 (selected).
static void pruefe_referenzwechsel(void) {
  uint32_t vorhanden = ext_referenz_vorhanden();
  uint32_t odr = GPIOB->ODR;
  if (vorhanden != ((odr >> 8) & 1u)) {
    HSI_einschalten();  // ends the measuring phase; the search selects anew
  }
}

static void messphase(void) {
  if (laeuft_auf_referenz() == 0) {
    return;
  }
  setze_baudrate_aus_index();
  F1_messung(1);
  F2_messung(1);
  while (laeuft_auf_referenz() != 0) {
    bediene_taste(lese_taste());
    pruefe_referenzwechsel();
  }
}

uint16_t begrenze_abgleich_zeit(uint32_t zeit) {
  if (zeit < ABGLEICH_ZEIT_MIN) {
    return ABGLEICH_ZEIT_MIN;
  }
  if (zeit > ABGLEICH_ZEIT_MAX) {
    return ABGLEICH_ZEIT_MAX;
  }
  return (uint16_t)zeit;
}

int quarlo_g431(void) {
  starte_system();
  while (true) {
    if (laeuft_auf_referenz() == 0) {
      suche_referenz();
    }
    berechne_F1_takt();
    // A calibration time loaded from the EEPROM arrives unchecked; the filter
    // holds 1800 entries.
    gps_fil_laenge = begrenze_abgleich_zeit(abgleich_zeit);
    loesche_gps_filter();
    messphase();
  }
}

uint8_t lese_taste_x(void) {
  handle_ser_input();
  F1_messung(0);
  F2_messung(0);
  // The clock-failure notice, the take of the key and the clearing of the slot
  // in one section the tick cannot split: a code it decodes meanwhile neither
  // replaces the "X" nor is lost, it waits for the next step.
  const uint32_t zustand = sperre_interrupts();
  if (NMI_flag != 0) {
    NMI_flag = 0;
    taste = TASTE_X;  // overwrites a pending key code
  }
  uint8_t k = taste;
  taste = 0;
  gib_interrupts_frei(zustand);
  return k;
}
