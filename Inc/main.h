// Entry point of the counter: platform start, start-up clock, then the
// supervision loop of Quarlo_G431.
#pragma once

#include "board.h"

// Start-up clock through the platform HAL: HSI16 PLL at 170 MHz, boost mode,
// bus dividers 1, four flash wait states.
void SystemClock_Config(void);
