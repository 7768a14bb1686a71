// F1 and F2 measurement, 1-PPS calibration and result formatting.
#include "G431_F1_messung_reg.h"

#include "board.h"

// F1 settings
volatile uint32_t F1_messzeit = 1000;
uint32_t F1_timeout = 5000;
uint32_t F1_stellen = 8;
uint32_t F1_faktor = 1;
uint32_t F1_upm_divisor = 1;
uint8_t F1_vorteiler_aktiv = 0;

// F2 settings
uint32_t F2_messzeit = 666;
uint32_t F2_timeout = 5000;
uint32_t F2_stellen = 8;
uint32_t F2_faktor = 1;
uint32_t F2_upm_divisor = 1;
uint8_t F2_vorteiler_aktiv = 0;
volatile double F2_taktfrequenz = 0.0;

// 1-PPS calibration
uint8_t gps_aktiv = 0;
uint16_t gps_fil_laenge = 600;

volatile double F1_taktfrequenz = 0.0;

uint16_t led_ein_zeit = 100;

uint8_t ausgabe_sperre = 0;
uint8_t update_header = 0;

void setze_F1_taktfrequenz(double frequenz) {
  // A double is two word stores on the core; hold interrupts off between them.
  uint32_t primask = __get_PRIMASK();
  __disable_irq();
  F1_taktfrequenz = frequenz;
  __set_PRIMASK(primask);
}

// Placeholder until the F1 measurement is built.
void F1_messung(uint8_t /*init_timer*/) {}

// Placeholder until the F2 measurement is built.
void F2_messung(uint8_t /*init_timer*/) {}

// Placeholder until the 1-PPS calibration filter is built.
void loesche_gps_filter(void) {}

// Placeholder until result formatting is built.
void wandel_Fx(const char* /*header*/, double /*x*/, char /*zeige_periode*/, char* s,
               uint8_t /*stellen*/) {
  s[0] = '\0';
}

// Placeholder until the F1 measurement is built: its interrupts are not enabled yet.
void TIM1_TRG_COM_TIM17_IRQHandler(void) {}

// Placeholder until the F1 measurement is built: its interrupts are not enabled yet.
void TIM6_DAC_IRQHandler(void) {}

// Placeholder until the F1 measurement is built: its interrupts are not enabled yet.
void TIM7_IRQHandler(void) {}

// Placeholder until the F2 measurement is built: its interrupt is not enabled yet.
void TIM8_CC_IRQHandler(void) {}
