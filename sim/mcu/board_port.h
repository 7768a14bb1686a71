// The one process-wide binding of the firmware's register cells and core
// intrinsics to the simulated controller that is powered at the moment.
#pragma once

#include <cstdint>

namespace sim {

enum class Intrinsic { EnableIrq, DisableIrq, Dsb, Isb, Dmb, Nop, Wfi };

class Stm32g431;

class BoardPort {
 public:
  // The controller in force; at most one at a time.
  static void bind(Stm32g431* controller);
  static Stm32g431* bound();
};

}  // namespace sim
