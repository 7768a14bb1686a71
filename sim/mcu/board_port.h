// The one process-wide binding of the firmware's register cells and core
// intrinsics to the simulated controller that is powered at the moment.
#pragma once

#include <cstdint>

namespace sim {

enum class Intrinsic { EnableIrq, DisableIrq, Dsb, Isb, Dmb, Nop, Wfi };

class BoardPort {
 public:
  virtual ~BoardPort() = default;
  virtual uint32_t read(uint32_t address, unsigned width) = 0;
  virtual void write(uint32_t address, uint32_t value, unsigned width) = 0;
  virtual void intrinsic(Intrinsic which) = 0;
  virtual uint32_t primask() = 0;
  virtual void set_primask(uint32_t value) = 0;

  // The controller in force; at most one at a time.
  static void bind(BoardPort* port);
  static BoardPort* bound();
};

}  // namespace sim
