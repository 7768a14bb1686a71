// The IT block under way on the emulated core. The emulator runs an
// instruction of an IT block whose condition fails as no instruction at all:
// no code hook sees it. Its place is known from the code (one to four
// instructions of 16 or 32 bits after the IT instruction), so each hook tells
// how many places of the block were passed since the hook before. Those ran as
// the chip runs them, as no-ops of one cycle each, and count as executed.
//
// A run must not end inside a block, nor an exception start there: the
// emulator keeps the block's condition state only while it runs on, so an
// instruction after the stop would run whatever its condition.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim {

class ItBlock {
 public:
  // Instructions an IT instruction (its first halfword) makes conditional, 0
  // for any other instruction.
  static unsigned length_of(uint16_t instruction);
  // Whether an instruction with this first halfword has 32 bits.
  static bool is_wide(uint16_t first) { return first >= 0xE800; }

  // The IT instruction at `address` ran; `code` holds the halfwords after it.
  void start(uint32_t address, unsigned length, std::span<const uint16_t> code);

  struct Step {
    unsigned passed;  // places of the block skipped before this instruction
    bool inside;      // this instruction is one of the block's
  };
  // At the hook of the instruction at `address`.
  Step reach(uint32_t address);
  bool active() const { return next_ < size_; }
  void clear() { next_ = size_ = 0; }

 private:
  std::array<uint32_t, 4> places_{};
  unsigned size_ = 0;
  unsigned next_ = 0;  // the first place not reached yet
};

}  // namespace sim
