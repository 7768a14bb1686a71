/*
 * Holds the window's memory and translates between host and controller addresses by way of the
 * offset in the window.
 */
#include "address_window.h"

#include <iterator>

// The peripheral pointers' targets; never read or written as memory.
alignas(64) unsigned char board_sim::peripheral_window[board_sim::kWindowSize];

namespace sim {

// The fourth region has to end exactly at the window's size, so a changed region table must keep
// the two in step.
static_assert(std::size(board_sim::kWindowRegions) == 4 &&
              board_sim::kWindowRegions[3].window_offset + board_sim::kWindowRegions[3].size ==
                  AddressWindow::kSize);

void* AddressWindow::host_address(uint32_t device_address) {
  const uint32_t offset = window_offset(device_address);
  return offset == kOutside ? nullptr : board_sim::peripheral_window + offset;
}

uint32_t AddressWindow::device_address(const void* host) {
  const uint32_t offset = offset_of(host);
  return offset == kOutside ? kOutside : device_address_at(offset);
}

uint32_t AddressWindow::device_address_at(uint32_t offset) {
  for (const board_sim::WindowRegion& r : board_sim::kWindowRegions) {
    // An offset below the region wraps to a huge unsigned value, so one comparison checks both
    // ends.
    if (offset - r.window_offset < r.size) return r.device_base + (offset - r.window_offset);
  }
  return kOutside;
}

}  // namespace sim
