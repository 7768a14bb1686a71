#include "bus.h"

namespace sim {

void Bus::map(uint32_t base, uint32_t size, Peripheral& peripheral) {
  mappings_.push_back({base, size, &peripheral});
}

Peripheral* Bus::find(uint32_t address, uint32_t* offset) const {
  for (const Mapping& m : mappings_) {
    if (address - m.base < m.size) {
      if (offset) *offset = address - m.base;
      return m.peripheral;
    }
  }
  return nullptr;
}

uint32_t Bus::read(uint32_t address, unsigned width) {
  uint32_t offset = 0;
  if (Peripheral* p = find(address, &offset)) return p->read(offset, width);
  if (unmapped_) unmapped_(address, false);
  return 0;
}

void Bus::write(uint32_t address, uint32_t value, unsigned width) {
  uint32_t offset = 0;
  if (Peripheral* p = find(address, &offset)) return p->write(offset, value, width);
  if (unmapped_) unmapped_(address, true);
}

}  // namespace sim
