// The block of text quarlo-stats prints for one series.
#pragma once

#include <ostream>

#include "quarlo_stats/analysis.h"

namespace quarlo_stats {

void print_analysis(std::ostream& out, const SeriesAnalysis& analysis);

}  // namespace quarlo_stats
