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
void wandel_Fx(const char* header, double x, char zeige_periode, char* s, uint8_t stellen);
