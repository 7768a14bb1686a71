#include "address_window.h"

#include <array>

namespace sim {
namespace {

struct Region {
  uint32_t device_base;
  uint32_t size;
  uint32_t window_offset;
};

constexpr std::array<Region, 4> kRegions{{
    {0x40000000u, 0x00030000u, 0x00000000u},  // APB1, APB2, AHB1 (RCC, FLASH)
    {0x48000000u, 0x00002000u, 0x00030000u},  // GPIO ports
    {0x50000000u, 0x00001000u, 0x00032000u},  // DAC1
    {0xE000E000u, 0x00001000u, 0x00033000u},  // SysTick, NVIC, SCB
}};
constexpr uint32_t kWindowSize = 0x00034000u;

// The peripheral pointers' targets; never read or written as memory.
alignas(64) std::byte window[kWindowSize];

}  // namespace

void* AddressWindow::host_address(uint32_t device_address) {
  for (const Region& r : kRegions) {
    if (device_address - r.device_base < r.size)
      return window + r.window_offset + (device_address - r.device_base);
  }
  return nullptr;
}

uint32_t AddressWindow::device_address(const void* host) {
  const auto* p = static_cast<const std::byte*>(host);
  if (p < window || p >= window + kWindowSize) return kOutside;
  const auto offset = static_cast<uint32_t>(p - window);
  if (offset < kRegions[0].size)
    return kRegions[0].device_base + offset;  // the busiest region first
  for (const Region& r : kRegions) {
    if (offset - r.window_offset < r.size) return r.device_base + (offset - r.window_offset);
  }
  return kOutside;
}

}  // namespace sim
