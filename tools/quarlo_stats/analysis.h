// What quarlo-stats works out for one series: its summary and the deviations
// of its fractional frequency over octaves of tau.
#pragma once

#include <string>
#include <vector>

#include "quarlo_stats/allan.h"
#include "quarlo_stats/series.h"
#include "quarlo_stats/summary.h"

namespace quarlo_stats {

// Fewer terms than this at a tau make its deviations too uncertain to list.
constexpr size_t kMinDeviationTerms = 4;

struct SeriesAnalysis {
  std::string input;
  Quantity quantity = Quantity::Frequency;
  Summary summary;
  double tau0 = 0.0;
  bool against_true = false;
  std::vector<DeviationRow> deviations;
  std::string why_no_deviations;      // set when `deviations` is empty
  std::vector<std::string> warnings;  // where these numbers mislead
};

// `series` must not be empty.
SeriesAnalysis analyse(const Series& series);

}  // namespace quarlo_stats
