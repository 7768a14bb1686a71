// Character display (HD44780, 16 or 20 columns) and its contrast voltage.
#pragma once

#include <stdint.h>

extern uint8_t lcd_breite;    // columns, 16 or 20
extern uint8_t lcd_kontrast;  // 0..100

uint8_t lcd_init(void);
void lcd_clear(void);
void init_zeilen_breite(uint8_t breite);
void setze_kontrast(uint8_t wert);
// 16-character texts, two columns further right on a 20-column display.
void lcd_zeile1(const char* s);
void lcd_zeile2(const char* s);
