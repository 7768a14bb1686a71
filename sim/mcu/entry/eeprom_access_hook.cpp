// Where the firmware's typed EEPROM accesses reach the simulator: the other
// modules' calls of ee_read_* and ee_write_* are wrapped (ld --wrap when the
// firmware is linked). With a shortcut taken by the controller they go
// straight to it, with the value's bytes least significant first as the
// firmware stores them and the firmware's status (0 answered, 1 no answer); a
// read without an answer leaves the variable as it was. Else the firmware's
// own accessors drive the bus.
#include <array>
#include <bit>
#include <cstdint>

#include "G431_ee_iic.h"  // the firmware's own accessors
#include "board_port.h"
#include "stm32g431.h"

namespace {

using Shortcut = sim::Stm32g431::EepromShortcut;

const Shortcut* shortcut() {
  const sim::Stm32g431* controller = sim::BoardPort::bound();
  return controller != nullptr ? controller->eeprom_shortcut() : nullptr;
}

// A value as the unsigned number of its bits: a double by its IEEE 754 bits.
template <typename Value>
uint64_t bits_of(Value value) {
  if constexpr (sizeof(Value) == sizeof(uint64_t)) {
    return std::bit_cast<uint64_t>(value);
  } else {
    return value;
  }
}

template <typename Value>
Value value_of(uint64_t bits) {
  if constexpr (sizeof(Value) == sizeof(uint64_t)) {
    return std::bit_cast<Value>(bits);
  } else {
    return static_cast<Value>(bits);
  }
}

template <typename Value>
uint8_t write_past_bus(const Shortcut& past, uint16_t adr, Value value) {
  std::array<uint8_t, sizeof(Value)> bytes{};
  uint64_t rest = bits_of(value);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(rest);
    rest >>= 8;
  }
  return past.write(adr, bytes) ? 0 : 1;
}

template <typename Value>
uint8_t read_past_bus(const Shortcut& past, uint16_t adr, Value* value) {
  std::array<uint8_t, sizeof(Value)> bytes{};
  if (!past.read(adr, bytes)) return 1;
  uint64_t bits = 0;
  for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) bits = (bits << 8) | *byte;
  *value = value_of<Value>(bits);
  return 0;
}

template <typename Value>
uint8_t write_typed(uint16_t adr, Value value, uint8_t (*own)(uint16_t, Value)) {
  const Shortcut* past = shortcut();
  return past != nullptr ? write_past_bus(*past, adr, value) : own(adr, value);
}

template <typename Value>
uint8_t read_typed(uint16_t adr, Value* value, uint8_t (*own)(uint16_t, Value*)) {
  const Shortcut* past = shortcut();
  return past != nullptr ? read_past_bus(*past, adr, value) : own(adr, value);
}

}  // namespace

extern "C" {
uint8_t __wrap__Z14ee_write_uint8th(uint16_t adr, uint8_t wert) {
  return write_typed(adr, wert, ee_write_uint8);
}
uint8_t __wrap__Z15ee_write_uint16tt(uint16_t adr, uint16_t wert) {
  return write_typed(adr, wert, ee_write_uint16);
}
uint8_t __wrap__Z15ee_write_uint32tj(uint16_t adr, uint32_t wert) {
  return write_typed(adr, wert, ee_write_uint32);
}
uint8_t __wrap__Z15ee_write_doubletd(uint16_t adr, double wert) {
  return write_typed(adr, wert, ee_write_double);
}
uint8_t __wrap__Z13ee_read_uint8tPh(uint16_t adr, uint8_t* wert) {
  return read_typed(adr, wert, ee_read_uint8);
}
uint8_t __wrap__Z14ee_read_uint16tPt(uint16_t adr, uint16_t* wert) {
  return read_typed(adr, wert, ee_read_uint16);
}
uint8_t __wrap__Z14ee_read_uint32tPj(uint16_t adr, uint32_t* wert) {
  return read_typed(adr, wert, ee_read_uint32);
}
uint8_t __wrap__Z14ee_read_doubletPd(uint16_t adr, double* wert) {
  return read_typed(adr, wert, ee_read_double);
}
}
