// The parameter layout of the EEPROM as the counter writes it, from the one
// parameter table: every slot with its address, its default image, another
// valid image and the value it gives in RAM, in the order the first start
// writes them; and the whole default image of a part the counter has set up.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "eeprom_board.h"
#include "parameter_table.h"

namespace parameter_layout {

using eeprom_test::Bytes;
using parameter_table::default_image;
using parameter_table::kMarker;
using parameter_table::kMarkerValue;

inline Bytes le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline uint64_t value_of(const Bytes& bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i > 0; --i) v = (v << 8) | bytes[i - 1];
  return v;
}

// One slot of the layout: its default image (the worked contents), another
// valid image, and the firmware's value in RAM as the same bits.
struct Slot {
  const char* setting;
  uint16_t address;
  Bytes defaults;
  Bytes changed;
  uint64_t (*ram)();  // null: not kept in RAM after start-up
};

inline const std::vector<Slot>& layout() {
  static const std::vector<Slot> slots = [] {
    std::vector<Slot> result;
    for (const parameter_table::Setting& s : parameter_table::settings()) {
      if (s.slot) result.push_back({s.name, s.slot->address, s.defaults, s.changed, s.ram});
    }
    return result;
  }();
  return slots;
}

}  // namespace parameter_layout
