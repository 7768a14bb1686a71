// Key reader and settings menu.
#pragma once

#include <stdint.h>

// One-slot mailbox of the last decoded key code, 0 = none; written by the tick interrupt.
extern volatile uint8_t taste;

// Key reader of the main loop and the menus; runs one idle step; never blocks.
uint8_t lese_taste(void);
// The settings menu; returns when the user leaves it.
void G431_hauptmenue(void);
