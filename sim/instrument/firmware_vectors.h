// Puts the firmware's exception and interrupt handlers into the simulated
// core's vector table by their vector names. A handler the firmware does not
// define stays empty; taking it is recorded as a hardware fault.
#pragma once

#include "stm32g431.h"

namespace sim {
void install_firmware_vectors(Stm32g431& controller);
}
