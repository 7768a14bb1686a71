// Start-up, supervision loop and idle step of the counter, and the settings this
// module owns. The clock and reference part is declared in G431_ext_referenzen.h.
#pragma once

#include <stdint.h>

#include "G431_ext_referenzen.h"

// F1 screen: 0 frequency and period, 1 frequency, 2 period, 3 rotational speed.
extern uint8_t anzeige_funktion;
// F1 resolution mode 0..4; read by the F1 capture interrupt.
extern volatile uint8_t F1_reg_modus;
// Value sent after each result: 0 none, 1..3 F1 frequency/period/speed, 4 F2 frequency.
extern uint8_t ser_ausgabe_kanal;
// Bit 0: exponent instead of unit; bit 1: decimal comma.
extern uint8_t anzeige_format;
// 1 = frequencies always in MHz.
extern uint8_t nur_MHz;
// Set by the clock-failure NMI, turned into the key code "X" by the idle step.
extern volatile uint8_t NMI_flag;

extern char vesk[17];
extern char version[17];

// Start-up and supervision loop; never returns.
int quarlo_g431(void);
// The start-up's settings step: with the marker in the EEPROM the stored settings
// are loaded, else the marker and the built-in defaults are stored.
void lade_einstellungen(void);
// One idle step: serial interpreter, F1 and F2 measurement; returns the waiting key code.
uint8_t lese_taste_x(void);

// Calibration time bounded to what the 1-PPS filter holds (10..1800 s).
uint16_t begrenze_abgleich_zeit(uint32_t zeit);
