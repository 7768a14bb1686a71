/*
 * Prepares log readings for the statistics: within cuts them to a time window, split_series groups
 * them by input and quantity, and fractional_frequency turns one group into relative deviations
 * from a reference. The functions share no state and return new vectors. Index i means the same
 * reading in a series and in the vectors derived from it.
 */
#include "quarlo_stats/series.h"

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <utility>

namespace quarlo_stats {

bool TimeWindow::contains(double time_s) const {
  return (!from || time_s >= *from) && (!to || time_s <= *to);
}

std::string TimeWindow::text() const {
  if (!from && !to) return "";
  const auto seconds = [](double s) {
    std::ostringstream text;
    text << std::setprecision(12) << s << " s";
    return text.str();
  };
  return "from " + (from ? seconds(*from) : "the start") + " to " + (to ? seconds(*to) : "the end");
}

std::vector<Reading> within(const std::vector<Reading>& readings, const TimeWindow& window) {
  std::vector<Reading> kept;
  std::copy_if(readings.begin(), readings.end(), std::back_inserter(kept),
               [&](const Reading& reading) { return window.contains(reading.time_s); });
  return kept;
}

std::vector<Series> split_series(const std::vector<Reading>& readings) {
  // The sorted key yields the promised order of the series: first the input name, then the order
  // of the enumerators in Quantity. Appending keeps the log order inside each series.
  std::map<std::pair<std::string, Quantity>, Series> by_kind;
  for (const Reading& reading : readings) {
    Series& series = by_kind[{reading.input, reading.quantity}];
    series.input = reading.input;
    series.quantity = reading.quantity;
    series.readings.push_back(reading);
  }
  std::vector<Series> all;
  for (auto& [kind, series] : by_kind) all.push_back(std::move(series));
  return all;
}

FractionalFrequency fractional_frequency(const Series& series) {
  std::vector<double> frequencies;
  for (const Reading& reading : series.readings)
    frequencies.push_back(series.quantity == Quantity::Period ? 1.0 / reading.value
                                                              : reading.value);
  FractionalFrequency fractional;
  // Speeds are excluded because their values are in rpm while true_hz is in Hz. The test for an
  // empty series is needed since all_of is true for an empty range.
  fractional.against_true =
      series.quantity != Quantity::Speed && !series.readings.empty() &&
      std::all_of(series.readings.begin(), series.readings.end(),
                  [](const Reading& reading) { return reading.true_hz.has_value(); });
  // For an empty series this is 0 / 0, but the loop below then has no pass that would use it.
  const double mean = std::accumulate(frequencies.begin(), frequencies.end(), 0.0) /
                      static_cast<double>(frequencies.size());
  for (size_t i = 0; i < frequencies.size(); ++i) {
    // With a true_hz of 10, a period of 0.0999 s is a frequency of 10.01001 and gives y =
    // 0.001001. The reference is looked up per reading, so an input that was stepped on purpose
    // doesn't show up as a deviation.
    const double reference = fractional.against_true ? *series.readings[i].true_hz : mean;
    fractional.y.push_back((frequencies[i] - reference) / reference);
  }
  return fractional;
}

std::vector<double> time_stamps(const Series& series) {
  std::vector<double> times;
  for (const Reading& reading : series.readings) times.push_back(reading.time_s);
  return times;
}

std::vector<double> values_of(const Series& series) {
  std::vector<double> values;
  for (const Reading& reading : series.readings) values.push_back(reading.value);
  return values;
}

}  // namespace quarlo_stats
