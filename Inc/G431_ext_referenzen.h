// Clock and reference management (module Quarlo_G431): the state it shares and
// the operations the start-up, the PLL stepping, the menus and the serial
// interpreter call.
#pragma once

#include <stdint.h>

// Target system clock in Hz: 170 MHz, or 240 MHz with the turbo bridge. Read by the NMI.
extern volatile uint32_t soll_frequenz;
// Reference frequency found on the oscillator input, whole MHz; 0 = none.
extern uint32_t hse_value;
// Nominal system clock of the PLL factors in force, in Hz. Written by the NMI too:
// a foreground step that uses it more than once takes one value from lese_F_ref.
extern volatile double F_ref;
// 1 = external reference switched to the oscillator input (PB8 high).
extern uint8_t ex_ref_aktiv;

// Calibration offsets in units of 1e-11 of the reference frequency.
extern int32_t Fintern_offset;
extern int32_t Fextern_offset;
extern int32_t F1_offset;  // offset of the active reference

// 1-PPS calibration times in s.
extern uint32_t abgleich_zeit_intern;
extern uint32_t abgleich_zeit_extern;
extern uint32_t abgleich_zeit;  // calibration time of the active reference

// 1 if PA5 follows PA6 (turbo bridge fitted), else 0.
uint8_t turbo_test(void);
// Runs the system from the PLL fed by HSI16 at soll_frequenz.
void HSI_einschalten(void);
// Measures the reference on the oscillator input in whole MHz (0 = none); leaves
// the core on HSI16 without PLL.
uint32_t HSE_testen(void);
// PLL divider M and multiplier N for reference `hse` and target `f_soll`, both in Hz.
void berechne_pllm_plln(uint32_t* pll_m, uint32_t* pll_n, uint32_t hse, uint32_t f_soll);
// 1 if the PLL can take M and N for reference `hse` (Hz): N 8-127, PLL input
// 2.66-16 MHz, VCO from 96 MHz. 0 otherwise.
uint8_t pll_faktoren_gueltig(uint32_t pll_m, uint32_t pll_n, uint32_t hse);
// 1 if the PLL factors of reference `hse` for target `f_soll` are valid.
uint8_t referenz_passend(uint32_t hse, uint32_t f_soll);
// Runs the system from the PLL fed by the reference; sets F_ref and SystemCoreClock.
// Factors the PLL cannot take, or no ready reference, change nothing.
void aktiviere_HSE_pll(uint32_t pll_m, uint32_t pll_n, uint32_t hse);
// Nominal system clock in Hz of the reference PLL with M and N (R = 2).
double nenntakt(uint32_t pll_n, uint32_t hse, uint32_t pll_m);
void HSE_einschalten(uint32_t hse_takt, uint32_t f_soll);
// Selects the external (not 0) or internal (0) reference.
void aktiviere_referenz(uint8_t ex_ref);
// F_ref as one value, the one before or the one after an NMI that rewrites it.
double lese_F_ref(void);
// Takes offset and calibration time of the active reference and sets F1_taktfrequenz.
void berechne_F1_takt(void);

// The two steps of berechne_F1_takt that touch no hardware.
// Copies offset and calibration time of the active reference into F1_offset and abgleich_zeit.
void waehle_abgleich_werte(void);
// f_ref x (1 + offset x 1e-11).
double berechne_takt_aus_offset(double f_ref, int32_t offset);
