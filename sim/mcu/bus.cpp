/*
 * Finds the peripheral mapped at an address and passes the access on with an offset relative to
 * its base, remembering the last mapping found.
 */
#include "bus.h"

namespace sim {

void Bus::map(uint32_t base, uint32_t size, Peripheral& peripheral) {
  mappings_.push_back({base, size, &peripheral});
  // Growing the vector may move the mappings and leave this pointer dangling.
  last_hit_ = nullptr;
}

Peripheral* Bus::find(uint32_t address, uint32_t* offset) const {
  if (last_hit_ == nullptr || address - last_hit_->base >= last_hit_->size) {
    last_hit_ = nullptr;
    for (const Mapping& m : mappings_) {
      // The scan runs to the end, so where mappings overlap the one added last wins.
      if (address - m.base < m.size) last_hit_ = &m;
    }
    if (last_hit_ == nullptr) return nullptr;
  }
  if (offset) *offset = address - last_hit_->base;
  return last_hit_->peripheral;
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
