// Base of every memory-mapped model. The bus hands each access to the model with
// the offset inside the peripheral and the access width in bytes. Models keep
// their own state and compute time-dependent values when read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim_time.h"

namespace sim {

class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual std::string name() const = 0;
  virtual uint32_t read(uint32_t offset, unsigned width) = 0;
  virtual void write(uint32_t offset, uint32_t value, unsigned width) = 0;
  // Back to the reset state (power-on, or the RCC reset bit of the peripheral).
  virtual void reset() = 0;
  // Until when (exclusive) a read of `offset` goes on returning `value`, without
  // a side effect, while only time passes (the next event, a write, ends every
  // claim anyway); 0 claims nothing: the value now differs, the read has a side
  // effect, or the model does not say. The skips rely on it.
  virtual Picoseconds stable_until(uint32_t /*offset*/, unsigned /*width*/,
                                   uint32_t /*value*/) const {
    return 0;
  }
};

// A model whose reads change nothing and whose values change only at events and
// writes: a read gives what peek() gives (an offset without a register is a
// fault and reads 0), and every value read stays until the next event.
class QuietRegisters : public Peripheral {
 public:
  uint32_t read(uint32_t offset, unsigned width) final {
    if (const auto value = peek(offset, width)) return *value;
    no_register(offset, width);
    return 0;
  }
  Picoseconds stable_until(uint32_t offset, unsigned width, uint32_t value) const final {
    return peek(offset, width) == value ? kNever : 0;
  }

 protected:
  // The value at `offset`, none where the model has no register of that width.
  virtual std::optional<uint32_t> peek(uint32_t offset, unsigned width) const = 0;
  // Records the fault of a read where peek() has nothing.
  virtual void no_register(uint32_t offset, unsigned width) const = 0;
};

}  // namespace sim
