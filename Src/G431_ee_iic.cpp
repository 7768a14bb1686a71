// EEPROM access over a software-driven I2C bus.
#include "G431_ee_iic.h"

// Placeholder until EEPROM access is built.
uint8_t ee_write_uint8(uint16_t /*adr*/, uint8_t /*wert*/) {
  return 1;
}

// Placeholder until EEPROM access is built.
uint8_t ee_read_uint8(uint16_t /*adr*/, uint8_t* /*wert*/) {
  return 1;
}
