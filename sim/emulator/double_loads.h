// The bytes a load of doubles (VLDR, VLDM, VPOP of D registers) asks for. The
// emulator loads an unaligned 8-byte value from an I/O window as the two
// aligned 8-byte blocks around it and keeps the middle, so the RAM's load
// callback also sees bytes the code never takes in.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

struct DoublesLoaded {
  uint32_t begin;
  uint32_t end;  // exclusive
  bool overlaps(uint32_t address, unsigned size) const {
    return address < end && begin < address + size;
  }
};

// The base register of a load of doubles with these two halfwords, if it is one.
std::optional<unsigned> doubles_load_base(uint16_t first, uint16_t second);
// What it loads with `base` in that register (the PC read as the ARM reads it).
DoublesLoaded doubles_loaded(uint16_t first, uint16_t second, uint32_t base);

}  // namespace sim
