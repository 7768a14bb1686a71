// Register cells on the controller: plain volatile memory at the peripheral's address.
#pragma once

#include <stdint.h>

typedef volatile uint32_t reg32;
typedef volatile uint8_t reg8;

#define BOARD_PERIPH(type, base) ((type*)(base))
