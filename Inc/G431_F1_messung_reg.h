// F1 and F2 measurement, 1-PPS calibration and result formatting: the settings
// and shared state of the module and the operations the other modules call.
#pragma once

#include <stdint.h>

// F1 settings
extern volatile uint32_t F1_messzeit;  // gate time in ms; read by the F1 capture interrupt
extern uint32_t F1_timeout;            // ms
extern uint32_t F1_stellen;            // significant digits, 0 = automatic
extern uint32_t F1_faktor;             // factor of the external prescaler
extern uint32_t F1_upm_divisor;        // pulses per revolution
extern uint8_t F1_vorteiler_aktiv;

// F2 settings
extern uint32_t F2_messzeit;
extern uint32_t F2_timeout;
extern uint32_t F2_stellen;
extern uint32_t F2_faktor;
extern uint32_t F2_upm_divisor;
extern uint8_t F2_vorteiler_aktiv;
extern volatile double F2_taktfrequenz;

// 1-PPS calibration
extern uint8_t gps_aktiv;
extern uint16_t gps_fil_laenge;  // entries of the averaging filter, at most 1800

// Calibrated time-base frequency in Hz; read by the F1 capture interrupt.
extern volatile double F1_taktfrequenz;

// On-time of the measurement LED per F1 result, in ms.
extern uint16_t led_ein_zeit;

// 1 while the menu is open: the F1 measurement leaves display lines 1 and 2 alone.
extern uint8_t ausgabe_sperre;
// 1 = the F1 measurement redraws its header lines at its next step.
extern uint8_t update_header;

// Writes F1_taktfrequenz so that the capture interrupt never sees half of it.
void setze_F1_taktfrequenz(double frequenz);

void F1_messung(uint8_t init_timer);
void F2_messung(uint8_t init_timer);
void loesche_gps_filter(void);

// Result formatting.
// Size of every buffer that receives a measured value, NUL included; no text that
// wandel_Fx or Fx_str_mittig makes is longer than MESSWERT_TEXT_GROESSE - 1.
constexpr uint32_t MESSWERT_TEXT_GROESSE = 50;
constexpr uint8_t RUNDUNG_ANZAHL = 16;  // digit counts 0..15
constexpr uint8_t EINHEIT_TEXT_GROESSE = 6;
constexpr uint8_t F_DIM_ANZAHL = 10;
constexpr uint8_t U_DIM_ANZAHL = 5;

// Rounding term 5 x 10^-k for k printed digits.
extern const double rundung[RUNDUNG_ANZAHL];
// Row 0 units, row 1 exponent suffixes; column = unit index (GHz..mHz, sek..ps).
extern const char f_dim[2][F_DIM_ANZAHL][EINHEIT_TEXT_GROESSE];
extern const char u_dim[2][U_DIM_ANZAHL][EINHEIT_TEXT_GROESSE];
// Text of the F1 frequency and period display.
extern char p_str[MESSWERT_TEXT_GROESSE];

// Automatic digit counts, with hysteresis from the class of the previous result.
uint8_t berechne_stellen1(double zeit, uint32_t ereignisse);
uint8_t berechne_stellen2(double zeit);
// zeige_periode: 0 frequency, 1 period 1/x, 2 rotational speed in rpm.
void wandel_Fx(const char* header, double x, char zeige_periode, char* s, uint8_t stellen);
// The same text centred in lcd_breite columns.
void Fx_str_mittig(const char* header, double x, char zeige_periode, char* s, uint8_t stellen);
// Value line 2 of the display, left alone while the menu is open.
void messwert_lcd2(const char* s);
