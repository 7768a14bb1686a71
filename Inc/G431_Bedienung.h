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
// The settings menu; returns when the user leaves it.
void G431_hauptmenue(void);
