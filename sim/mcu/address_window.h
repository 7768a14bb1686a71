// Host memory that stands for the controller's peripheral address space (the
// board layer's peripheral_window). The firmware's peripheral pointers (TIM2,
// RCC, ...) point into it, so a register cell's host address maps back to its
// controller address. Only the regions the counter uses exist: APB1/APB2/AHB1,
// the GPIO ports, DAC1 and the core's system control space, laid end to end; a
// cell's offset in the window is what the bus looks its model up by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board_reg.h"

namespace sim {

class AddressWindow {
 public:
  static constexpr uint32_t kSize = board_sim::kWindowSize;
  static constexpr uint32_t kOutside = board_sim::kOutsideWindow;

  // Host address of a controller address inside a modelled region, else nullptr.
  static void* host_address(uint32_t device_address);
  // Controller address of a host address inside the window, else kOutside.
  static uint32_t device_address(const void* host);
  // Controller address at a window offset.
  static uint32_t device_address_at(uint32_t window_offset);
  // Window offset of a controller address inside a modelled region, else kOutside.
  static constexpr uint32_t window_offset(uint32_t device_address) {
    return board_sim::window_offset(device_address);
  }
  // Window offset of a host address (a register cell), else kOutside.
  static uint32_t offset_of(const void* host) {
    const auto distance = reinterpret_cast<uintptr_t>(host) -
                          reinterpret_cast<uintptr_t>(board_sim::peripheral_window);
    return distance < kSize ? static_cast<uint32_t>(distance) : kOutside;
  }
};

}  // namespace sim
