// The gnuplot script of quarlo-stats' plot, its data inline: on the left the
// readings of each series against time, one panel each; on the right the
// Allan and the modified Allan deviation against tau, log-log, with a
// 1-sigma confidence bar at each tau (deviation x (1 +- 1/sqrt(terms))), the
// legend below the axes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quarlo_stats/allan.h"

namespace quarlo_stats {

struct ReadingCurve {
  std::string name;  // "F1 frequency"
  std::string unit;  // "Hz"
  std::vector<double> times, values;
};

struct DeviationCurves {
  std::string name;  // "F1 frequency"
  std::vector<DeviationRow> rows;
};

struct PlotData {
  std::vector<ReadingCurve> readings;
  std::vector<DeviationCurves> deviations;
};

// Curves without rows or readings are left out, deviations of zero are points
// left out.
std::string gnuplot_script(const PlotData& data, const std::filesystem::path& svg);

// The tick labels of readings that differ only in their last digits: as many
// significant digits as tell the ticks apart ("%.11g" for 10 MHz +- 4 mHz).
std::string tick_format(const std::vector<double>& values);

}  // namespace quarlo_stats
