// USART2 with interrupt-driven ring buffers, and the table of baud rates.
#pragma once

#include <stdint.h>

extern uint8_t baudraten_index;     // entry of baud_tab, 0..6
extern const uint32_t baud_tab[7];  // selectable baud rates

void init_usart2(void);
// Divider for `baud` from SystemCoreClock; returns 0.
char set_baudrate2(int baud);
