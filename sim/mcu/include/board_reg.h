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

// Host memory that stands for the controller's peripheral regions the counter
// uses, laid end to end; the simulator defines it and finds a cell's model by
// the cell's offset in it. A peripheral pointer is a constant offset into it.
constexpr uint32_t kWindowSize = 0x00034000u;
constexpr uint32_t kOutsideWindow = 0xFFFFFFFFu;
extern unsigned char peripheral_window[kWindowSize];

struct WindowRegion {
  uint32_t device_base;
  uint32_t size;
  uint32_t window_offset;
};
constexpr WindowRegion kWindowRegions[] = {
    {0x40000000u, 0x00030000u, 0x00000000u},  // APB1, APB2, AHB1 (RCC, FLASH)
    {0x48000000u, 0x00002000u, 0x00030000u},  // GPIO ports
    {0x50000000u, 0x00001000u, 0x00032000u},  // DAC1
    {0xE000E000u, 0x00001000u, 0x00033000u},  // SysTick, NVIC, SCB
};

// Offset in the window of a controller address, or kOutsideWindow.
constexpr uint32_t window_offset(uint32_t device_address) {
  for (const WindowRegion& r : kWindowRegions) {
    if (device_address - r.device_base < r.size)
      return r.window_offset + (device_address - r.device_base);
  }
  return kOutsideWindow;
}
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

#define BOARD_PERIPH(type, base) \
  (reinterpret_cast<type*>(board_sim::peripheral_window + board_sim::window_offset(base)))
