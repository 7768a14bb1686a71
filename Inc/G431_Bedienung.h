// Key decoder, key reader and settings menu.
#pragma once

#include <stdint.h>

// One-slot mailbox of the last decoded key code, 0 = none; written by the tick interrupt.
extern volatile uint8_t taste;
// Last accepted one-hot key code; bit 0 set while the PA8 key ("D") is held.
extern volatile uint8_t entprellte_tasten;
// 0 = the next code comes from a fresh press, 1 = repeats follow.
extern volatile int8_t rep_flag;

// One step per 1 ms tick, from the interrupt: debouncing, decoding, auto-repeat.
void dekodiere_taste(uint32_t akt_tasten);
// Key reader of the main loop and the menus; runs one idle step; never blocks.
// "D" comes when its key is released, "X" once when it has been held 700 ms.
uint8_t lese_taste(void);

// The settings menu: the selection of the two rings; returns when the user leaves it.
void G431_hauptmenue(void);
// The rings of editors; each starts with the editor it was left in.
void menue_F1(void);
void menue_allgemein(void);
// Cursor to line `zeile`, column `spalte` (from 1) of a 16-column field centred on the display.
void relative_lcd_position(uint8_t zeile, uint8_t spalte);

// The editors, one setting each: 0 = taken, go on to the next editor; 1 = leave the menu.
int stelle_F1_messzeit(void);
int stelle_F1_timeout(void);
int stelle_F1_stellen(void);
int F1_vorteiler_on_off(void);
int stelle_F1_faktor(void);
int stelle_F1_upm_divisor(void);
int regression_on_off(void);
int stelle_ser_ausgabe(void);
int stelle_led_ein_zeit(void);
int stelle_baudrate(void);
int gps_on_off(void);
int stelle_gps_filter_intern(void);
int stelle_gps_filter_extern(void);
int manueller_abgleich_intern(void);
int manueller_abgleich_extern(void);
int lcd_breite_16_20(void);
int stelle_kontrast(void);
int stelle_anzeige_format(void);
int MHz_on_off(void);
