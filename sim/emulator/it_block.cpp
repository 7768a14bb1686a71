#include "it_block.h"

#include <bit>

namespace sim {

unsigned ItBlock::length_of(uint16_t instruction) {
  const unsigned mask = instruction & 0xFu;
  if ((instruction & 0xFF00u) != 0xBF00u || mask == 0) return 0;  // mask 0: a hint (NOP, WFI...)
  return 4u - static_cast<unsigned>(std::countr_zero(mask));
}

void ItBlock::start(uint32_t address, unsigned length, std::span<const uint16_t> code) {
  size_ = next_ = 0;
  uint32_t at = address + 2;
  size_t halfword = 0;
  for (unsigned i = 0; i < length && halfword < code.size(); ++i) {
    places_[size_++] = at;
    const unsigned bytes = is_wide(code[halfword]) ? 4 : 2;
    at += bytes;
    halfword += bytes / 2;
  }
}

ItBlock::Step ItBlock::reach(uint32_t address) {
  for (unsigned place = next_; place < size_; ++place) {
    if (places_[place] == address) {
      const unsigned passed = place - next_;
      next_ = place + 1;
      return {passed, true};
    }
  }
  // Past the block: the places not reached were skipped (a branch leaves a
  // block only as its last instruction, once that has been reached).
  const unsigned passed = size_ - next_;
  clear();
  return {passed, false};
}

}  // namespace sim
