// EEPROM on a software-driven I2C bus. Status results: 0 success, 1 no answer.
#pragma once

#include <stdint.h>

uint8_t ee_write_uint8(uint16_t adr, uint8_t wert);
// Leaves *wert unchanged when the EEPROM does not answer.
uint8_t ee_read_uint8(uint16_t adr, uint8_t* wert);
