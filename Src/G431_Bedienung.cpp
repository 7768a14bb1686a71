// Key reader and settings menu.
#include "G431_Bedienung.h"

#include "Quarlo_G431.h"

volatile uint8_t taste = 0;

// Placeholder until the key reader with the D-on-release rule is built.
uint8_t lese_taste(void) {
  return lese_taste_x();
}

// Placeholder until the settings menu is built.
void G431_hauptmenue(void) {}
