// Character display driver and contrast voltage.
#include "G431_lcd.h"

uint8_t lcd_breite = 16;
uint8_t lcd_kontrast = 20;

// Placeholder until the display driver is built.
uint8_t lcd_init(void) {
  return 0;
}

// Placeholder until the display driver is built.
void lcd_clear(void) {}

// Placeholder until the display driver is built.
void init_zeilen_breite(uint8_t /*breite*/) {}

// Placeholder until the contrast voltage is built.
void setze_kontrast(uint8_t /*wert*/) {}

// Placeholder until the display driver is built.
void lcd_zeile1(const char* /*s*/) {}

// Placeholder until the display driver is built.
void lcd_zeile2(const char* /*s*/) {}
