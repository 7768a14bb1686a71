// The readings of one input and one quantity, in the order of the log, and the
// fractional frequency they give.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quarlo_stats/reading_log.h"

namespace quarlo_stats {

struct Series {
  std::string input;
  Quantity quantity = Quantity::Frequency;
  std::vector<Reading> readings;
};

// The time stamps of the log the readings are taken from, both ends included;
// an end not given is open.
struct TimeWindow {
  std::optional<double> from;
  std::optional<double> to;
  bool contains(double time_s) const;
  // "from 300 s to the end", "from the start to 400 s"; empty for the whole log.
  std::string text() const;
};

std::vector<Reading> within(const std::vector<Reading>& readings, const TimeWindow& window);

// One series per input and quantity present, F1 before F2, each input's
// frequency, period and speed in this order.
std::vector<Series> split_series(const std::vector<Reading>& readings);

struct FractionalFrequency {
  std::vector<double> y;      // (f - f_ref) / f_ref per reading
  bool against_true = false;  // f_ref is each reading's true_hz, else the mean of f
};

// Periods are taken as frequencies 1/T. A reading's true_hz is the reference
// only when every reading has one and the readings are no speeds.
FractionalFrequency fractional_frequency(const Series& series);

std::vector<double> time_stamps(const Series& series);
std::vector<double> values_of(const Series& series);  // in the base unit

}  // namespace quarlo_stats
