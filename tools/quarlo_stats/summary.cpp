#include "quarlo_stats/summary.h"

#include <cmath>

namespace quarlo_stats {

Spread spread_of(const std::vector<double>& values) {
  Spread spread;
  spread.count = values.size();
  // Summed as differences from the first value: readings that agree in their
  // leading digits keep the others, and equal readings have their own value as mean.
  const double first = values.front();
  double differences = 0.0;
  for (const double value : values) differences += value - first;
  spread.mean = first + differences / static_cast<double>(spread.count);
  if (spread.count > 1) {
    double squares = 0.0;
    for (const double value : values) squares += (value - spread.mean) * (value - spread.mean);
    spread.deviation = std::sqrt(squares / static_cast<double>(spread.count - 1));
  }
  return spread;
}

Summary summarize(const Series& series) {
  std::vector<double> values;
  std::vector<double> relative_errors;
  for (const Reading& reading : series.readings) {
    values.push_back(reading.value);
    if (!reading.true_hz || series.quantity == Quantity::Speed) continue;
    const double truth =
        series.quantity == Quantity::Period ? 1.0 / *reading.true_hz : *reading.true_hz;
    relative_errors.push_back((reading.value - truth) / truth);
  }
  Summary summary{spread_of(values), std::nullopt};
  if (!relative_errors.empty()) summary.relative_error = spread_of(relative_errors);
  return summary;
}

}  // namespace quarlo_stats
