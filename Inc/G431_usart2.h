// USART2 with interrupt-driven ring buffers, and the table of baud rates.
#pragma once

#include <stdint.h>

constexpr uint8_t BAUD_ANZAHL = 7;
constexpr uint8_t BAUDRATEN_INDEX_START = 4;  // 115200, the rate init_usart2 sets

extern uint8_t baudraten_index;                     // entry of baud_tab, 0..6
extern const uint32_t baud_tab[BAUD_ANZAHL];        // selectable baud rates
extern const char* const baud_string[BAUD_ANZAHL];  // the same as five-character texts

// Entry of baud_tab and baud_string to use for `index`: an index above 6 (only a
// damaged EEPROM holds one) gives the start rate 115200. The setting itself keeps
// its value.
uint8_t begrenze_baudraten_index(uint8_t index);
// set_baudrate2 with the rate of baudraten_index, as above.
void setze_baudrate_aus_index(void);

// Clocks, pins PA2/PA3, divider for 115200 baud, interrupt and USART; empties both rings.
void init_usart2(void);
// Divider for `baud` from SystemCoreClock; returns 0. Waits until every queued byte
// has left at the old rate; the rings keep their contents.
char set_baudrate2(int baud);
// Queues one byte; waits while the transmit ring is full.
void write_tx2_buf(char c);
// The oldest received byte, 0 if none is waiting.
char read_rx2_buf(void);
// Received bytes waiting, 0..255.
uint32_t read_rx2_buf_count(void);
// 1 when received bytes were lost (ring full, or an overrun of the receive
// register) just before the byte read_rx2_buf returns next; 0 otherwise and for
// an empty ring. Bytes lost after the newest byte are marked on the next to arrive.
uint8_t read_rx2_luecke(void);
void clr_tx2_buf(void);
void clr_rx2_buf(void);
