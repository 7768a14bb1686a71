// Where the numbers of a series mislead: a step of the input or of the
// readings inside the window (the mean and the deviations then mix two
// levels), and deviations at the limit that the rounding of the digits shown
// sets (the readings cannot show a smaller change).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quarlo_stats/allan.h"
#include "quarlo_stats/series.h"

namespace quarlo_stats {

// A change of true_hz between two readings, or else a change of the readings'
// level (the median of up to five readings on each side) by more than ten
// times their scatter and ten last digits, within a few readings (a slower
// change is a drift, which the deviations themselves show).
std::optional<std::string> step_warning(const Series& series);

// Rounding to the last digit shown, q of the value, alone gives an ADEV of
// q / sqrt(12) at tau0, falling as 1 / sqrt(m) at m tau0 for readings that
// vary; readings that do not vary give 0. A deviation below twice that limit
// says more about the digits than about the input.
std::optional<std::string> rounding_warning(const Series& series,
                                            const std::vector<DeviationRow>& rows);

}  // namespace quarlo_stats
