// Host memory that stands for the controller's peripheral address space. The
// firmware's peripheral pointers (TIM2, RCC, ...) point into it, so a register
// cell's host address maps back to its controller address. Only the regions the
// counter uses exist: APB1/APB2/AHB1, the GPIO ports, DAC1 and the core's
// system control space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class AddressWindow {
 public:
  // Host address of a controller address inside a modelled region, else nullptr.
  static void* host_address(uint32_t device_address);
  // Controller address of a host address inside the window, else kOutside.
  static constexpr uint32_t kOutside = 0xFFFFFFFFu;
  static uint32_t device_address(const void* host);
};

}  // namespace sim
