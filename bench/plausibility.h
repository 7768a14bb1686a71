// Loose bounds a working counter meets whatever the mode: the results lie near
// the true frequency, the windows last about the gate time, and the spread
// does not exceed the two-point limit by a large factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mode_figures.h"

namespace resolution_bench {

// What is wrong with the figures, or nothing.
std::optional<std::string> implausibility(const ModeFigures& figures, uint32_t gate_ms);

}  // namespace resolution_bench
