// Register cells on the host. A cell is a proxy of the register's size whose
// reads, writes and compound operators go to the simulated bus with the cell's
// own address; the bus finds the peripheral model and runs its side effects.
// Copying a cell is not possible (`auto x = TIM2->CCR1;` does not compile),
// assigning one cell to another reads the source and writes the target.
#pragma once

#include <stdint.h>

namespace board_sim {
uint32_t bus_read(const void* cell, unsigned width);
void bus_write(void* cell, uint32_t value, unsigned width);
// Host address of the simulated peripheral at a controller address.
void* periph_address(uint32_t base);
}  // namespace board_sim

template <typename T>
class RegCell {
 public:
  RegCell() = default;
  RegCell(const RegCell&) = delete;
  RegCell& operator=(const RegCell& other) { return *this = static_cast<T>(other); }

  operator T() const { return static_cast<T>(board_sim::bus_read(this, sizeof(T))); }
  RegCell& operator=(T value) {
    board_sim::bus_write(this, value, sizeof(T));
    return *this;
  }
  RegCell& operator|=(T v) { return *this = static_cast<T>(static_cast<T>(*this) | v); }
  RegCell& operator&=(T v) { return *this = static_cast<T>(static_cast<T>(*this) & v); }
  RegCell& operator^=(T v) { return *this = static_cast<T>(static_cast<T>(*this) ^ v); }
  RegCell& operator+=(T v) { return *this = static_cast<T>(static_cast<T>(*this) + v); }
  RegCell& operator-=(T v) { return *this = static_cast<T>(static_cast<T>(*this) - v); }
  RegCell& operator<<=(unsigned v) { return *this = static_cast<T>(static_cast<T>(*this) << v); }
  RegCell& operator>>=(unsigned v) { return *this = static_cast<T>(static_cast<T>(*this) >> v); }

 private:
  T raw_{};  // gives the cell its size; the value lives in the peripheral model
};

typedef RegCell<uint32_t> reg32;
typedef RegCell<uint8_t> reg8;

#define BOARD_PERIPH(type, base) (static_cast<type*>(board_sim::periph_address(base)))
