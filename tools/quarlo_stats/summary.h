// Count, mean and sample standard deviation of a series, and its relative error
// against the true input where the log gives one.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "quarlo_stats/series.h"

namespace quarlo_stats {

struct Spread {
  size_t count = 0;
  double mean = 0.0;
  std::optional<double> deviation;  // sample (n - 1); none for a single value
};

// `values` must not be empty.
Spread spread_of(const std::vector<double>& values);

struct Summary {
  Spread values;  // in the base unit of the quantity
  // (value - true) / true over the readings with a true_hz: the true value is
  // true_hz for a frequency, 1 / true_hz for a period; none for speeds.
  std::optional<Spread> relative_error;
};

// `series` must not be empty.
Summary summarize(const Series& series);

}  // namespace quarlo_stats
