// Pin writes and busy waits on the free-running TIM4; the 1 ms tick of TIM15
// with LEDs and key sampling.
#include "G431_gpio_timer.h"

#include "G431_Bedienung.h"
#include "G431_lcd.h"
#include "board.h"

void takt_ein(reg32& enr, uint32_t bits) {
  enr |= bits;
  uint32_t rueck = enr;
  (void)rueck;
}

void setze_pin_feld(reg32& reg, uint32_t pin, uint32_t breite, uint32_t wert) {
  const uint32_t lage = breite * pin;
  const uint32_t maske = ((1u << breite) - 1u) << lage;
  uint32_t alt = reg;
  reg = (alt & ~maske) | ((wert << lage) & maske);
}

// TIM4 counts the core clock freely over its full 16-bit range; no wait stops or
// presets it. A wait turns its microseconds into counts of SystemCoreClock (a
// clock that is not a whole number of MHz, 171.67 MHz, included) and waits until
// that many have passed since it read the counter: to within a count at every
// clock. The outermost wait waits on the compare flag of channel 1, a flag that
// stays put until its match, in steps of half the range. A wait that runs while
// another is under way (the tick's key sample inside a foreground wait) only
// reads the counter, so that it takes nothing from the wait it interrupts; an
// interrupt lengthens no wait beyond its end.
static uint32_t tim4_takt = 0;         // SystemCoreClock for which the counts were derived
static uint32_t zaehlungen_je_us = 0;  // whole counts per microsecond
static uint32_t rest_je_us = 0;        // fraction of a count per microsecond, in 2^-32, rounded up
static volatile uint8_t wartende_aufrufe = 0;  // waits under way, nested in interrupts

constexpr uint32_t TIM4_SCHRITT = 0x8000;  // counts per step: half the counter's range

// Waits `schritt` counts from `start` on the compare flag; the next step starts
// at the returned count. A match before the flag was cleared shows in the count.
static uint16_t warte_auf_vergleich(uint16_t start, uint32_t schritt) {
  const uint16_t ziel = (uint16_t)(start + schritt);
  TIM4->CCR1 = ziel;
  TIM4->SR = ~TIM_SR_CC1IF;
  uint16_t jetzt = (uint16_t)TIM4->CNT;
  if ((uint16_t)(jetzt - start) < schritt) {
    while ((TIM4->SR & TIM_SR_CC1IF) == 0) {
    }
  }
  return ziel;
}

// Waits `schritt` counts from `start` by reading the counter alone.
static uint16_t warte_auf_zaehler(uint16_t start, uint32_t schritt) {
  uint16_t jetzt = (uint16_t)TIM4->CNT;
  while ((uint16_t)(jetzt - start) < schritt) {
    jetzt = (uint16_t)TIM4->CNT;
  }
  return (uint16_t)(start + schritt);
}

void delay_us(uint32_t us) {
  if (SystemCoreClock != tim4_takt) {
    // The clock goes on first: an unclocked timer ignores writes. A running
    // counter goes on as it is.
    RCC->APB1ENR1 |= RCC_APB1ENR1_TIM4EN;
    TIM4->ARR = 0xFFFFu;  // prescaler left at 0, channel 1 a frozen compare, no interrupt
    TIM4->CR1 = TIM_CR1_CEN;
    tim4_takt = SystemCoreClock;
    zaehlungen_je_us = SystemCoreClock / 1000000u;
    const uint32_t rest_hz = SystemCoreClock - zaehlungen_je_us * 1000000u;
    rest_je_us = (uint32_t)((((uint64_t)rest_hz << 32) + 999999u) / 1000000u);
  }
  if (us == 0) {
    return;
  }
  const uint8_t ebene = wartende_aufrufe;
  wartende_aufrufe = (uint8_t)(ebene + 1u);
  // One count more than the microseconds hold: the start lies anywhere in a count.
  uint64_t zaehlungen =
      (uint64_t)us * zaehlungen_je_us + (((uint64_t)us * rest_je_us + 0xFFFFFFFFu) >> 32) + 1u;
  uint16_t stand = (uint16_t)TIM4->CNT;
  while (zaehlungen > 0) {
    const uint32_t schritt = (zaehlungen > TIM4_SCHRITT) ? TIM4_SCHRITT : (uint32_t)zaehlungen;
    stand = (ebene == 0) ? warte_auf_vergleich(stand, schritt) : warte_auf_zaehler(stand, schritt);
    zaehlungen -= schritt;
  }
  wartende_aufrufe = ebene;
}

void delay_ms(uint32_t ms) {
  delay_us(ms * 1000u);
}

// ---------------------------------------------------------------- 1 ms tick
volatile uint16_t led_cnt = 0;
volatile uint16_t gps_led_cnt = 0;
volatile uint8_t akt_tasten = 0;

constexpr uint8_t LED_MESSUNG_PIN = 4;       // PB4
constexpr uint8_t LED_GPS_PIN = 1;           // PF1
constexpr uint32_t TICKS_JE_ABTASTUNG = 10;  // the keys are read on every 11th tick
constexpr uint32_t TICK_PRIORITAET = 14;     // priority byte 0xE0

// The tick writes PB4 and PF1 from its first pass and samples on GPIOA, so it
// switches on the clocks of the three ports itself, whichever module would
// otherwise come first; the pin modes stay with their owners.
static void tick_ports_ein(void) {
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN | RCC_AHB2ENR_GPIOBEN | RCC_AHB2ENR_GPIOFEN);
}

void init_t15(void) {
  static uint32_t alter_takt = 0;  // SystemCoreClock for which TIM15 was set up

  if (SystemCoreClock != alter_takt) {
    tick_ports_ein();
    RCC->APB2ENR |= RCC_APB2ENR_TIM15EN;  // clock first: an unclocked timer ignores writes
    TIM15->CR1 = 0;
    alter_takt = SystemCoreClock;
    TIM15->ARR = 999;
    TIM15->PSC = SystemCoreClock / 1000000u - 1u;  // counts microseconds
    // The prescaler is buffered: an update event loads it now, so the first
    // period is already 1 ms long; its flag is cleared before the interrupt is on.
    TIM15->EGR = TIM_EGR_UG;
    TIM15->SR = ~TIM_SR_UIF;
    TIM15->DIER = TIM_DIER_UIE;
    NVIC_SetPriority(TIM1_BRK_TIM15_IRQn, TICK_PRIORITAET);
    NVIC_EnableIRQ(TIM1_BRK_TIM15_IRQn);
  }
  TIM15->CR1 = TIM_CR1_CEN;
}

static void led_takt(volatile uint16_t& zaehler, GPIO_TypeDef* port, uint8_t pin) {
  if (zaehler > 0) {
    zaehler = (uint16_t)(zaehler - 1u);
    set_pin(port, pin, 1);
  } else {
    set_pin(port, pin, 0);
  }
}

// PA8-PA11 become inputs for about 1 us; their modes are put back as they were
// (outputs, once the display driver has set them up).
static void tasten_abtasten(void) {
  uint32_t moder = GPIOA->MODER;
  uint32_t daten_modus = moder & LCD_DATEN_MODER_MASKE;
  GPIOA->MODER = moder & ~LCD_DATEN_MODER_MASKE;
  delay_us(1);  // the pull-ups settle the lines
  uint32_t idr = GPIOA->IDR;
  akt_tasten = (uint8_t)(((idr >> LCD_DATEN_PIN) & 7u) ^ 7u);
  moder = GPIOA->MODER;
  GPIOA->MODER = (moder & ~LCD_DATEN_MODER_MASKE) | daten_modus;
}

void TIM1_BRK_TIM15_IRQHandler(void) {
  static uint32_t decode_cnt = 0;  // ticks since the last key sample

  TIM15->SR = ~TIM_SR_UIF;
  led_takt(led_cnt, GPIOB, LED_MESSUNG_PIN);
  led_takt(gps_led_cnt, GPIOF, LED_GPS_PIN);
  uint32_t vorher = decode_cnt;
  decode_cnt = vorher + 1u;
  if (vorher >= TICKS_JE_ABTASTUNG && lcd_busy == 0) {
    decode_cnt = 0;
    tasten_abtasten();
  }
  dekodiere_taste(akt_tasten);
  __ISB();
}
