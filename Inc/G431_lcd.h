// Character display (HD44780-compatible, 16 or 20 columns, up to four lines) on a
// 4-bit bus with busy-flag reads, and its contrast voltage from DAC1.
//
// Wiring on GPIOA: PA5 RS, PA6 R/W, PA7 E, PA8-PA11 D4-D7 (PA11 carries the busy
// flag); PA8-PA10 are also the key lines that the 1 ms tick samples while no
// transfer is under way (lcd_busy). PA4 is DAC1 output 1, the contrast voltage.
#pragma once

#include <stdint.h>

extern uint8_t lcd_breite;    // columns, 16 or 20
extern uint8_t lcd_kontrast;  // 0..100
// 1 = display fitted; the text operations do nothing while it is 0. Nothing changes it.
extern uint8_t lcd_vorhanden;
// 1 while a bus cycle to or from the display is under way; the key sampling of the
// tick leaves the data lines alone then.
extern volatile uint8_t lcd_busy;
// Per line 1..4 the set-DDRAM-address instruction of column 0, minus 1; entry 0 unused.
extern uint8_t zeilen_tab[5];
// Per line 1..4 the instruction that puts the cursor where a 16-character text starts.
extern uint8_t lcd_zeile_start[5];

// PA8-PA11 in GPIOA MODER: their fields, and all four as general-purpose outputs.
constexpr uint32_t LCD_DATEN_MODER_MASKE = 0xFFu << 16;
constexpr uint32_t LCD_DATEN_MODER_AUSGANG = 0x55u << 16;
constexpr uint32_t LCD_DATEN_PIN = 8;  // D4 on PA8

// Bus level
uint8_t lcd_lesen(void);   // one byte in two halves; RS already set
uint8_t lcd_status(void);  // busy flag (bit 7) and address counter
void lcd_impuls(void);
void lcd_nibble(int8_t c);            // bits 4..7 of c onto D4..D7, then one E pulse
void lcd_out(int8_t z, int8_t mode);  // mode 0 instruction, else data
void lcd_cmd(uint8_t z);
void lcd_zeichen(char z);
void lcd_init_nibble(int8_t c);  // upper half alone, then 10 ms

// Text level
void lcd_string(const char* s);
// 16-character texts, two columns further right on a 20-column display.
void lcd_zeile1(const char* s);
void lcd_zeile2(const char* s);
void lcd_zeile3(const char* s);
void lcd_zeile4(const char* s);
// Values made exactly lcd_breite wide, from column 0.
void lcd_messwert_zeile1(const char* s);
void lcd_messwert_zeile2(const char* s);
void lcd_messwert_zeile4(const char* s);
// Cursor to line `zeile` (1..4), column `spalte` counted from 1 at the left edge.
void lcd_zeile_spalte(uint8_t zeile, uint8_t spalte);
void loesche_lcd_zeile(uint8_t zeile, uint8_t n);
void loesche_lcd_zeile12(void);
void loesche_lcd_zeile34(void);
void lcd_clear(void);
void init_zeilen_breite(uint8_t breite);
void setze_kontrast(uint8_t wert);
uint8_t lcd_init(void);
// 1 once after the driver set the display up again while running (blank now): the
// screen is to be drawn anew.
uint8_t lcd_neu_eingerichtet(void);
