// USART2 driver and baud-rate table.
#include "G431_usart2.h"

#include "board.h"

uint8_t baudraten_index = 4;
const uint32_t baud_tab[7] = {9600, 19200, 38400, 57600, 115200, 230400, 256000};

// Placeholder until the USART2 driver is built.
void init_usart2(void) {}

// Placeholder until the USART2 driver is built.
char set_baudrate2(int /*baud*/) {
  return 0;
}

// Placeholder until the USART2 driver is built: its interrupt is not enabled yet.
void USART2_IRQHandler(void) {}
