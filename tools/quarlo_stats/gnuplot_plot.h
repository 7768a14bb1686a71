// A log-log plot of the Allan and the modified Allan deviation against tau,
// drawn as SVG by gnuplot run as a child process.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarlo_stats/allan.h"

namespace quarlo_stats {

struct DeviationCurves {
  std::string name;  // "F1 frequency"
  std::vector<DeviationRow> rows;
};

class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The gnuplot script that writes `svg`, its data inline; curves without rows are
// left out, deviations of zero are points left out.
std::string gnuplot_script(const std::vector<DeviationCurves>& curves,
                           const std::filesystem::path& svg);

class GnuplotPlot {
 public:
  explicit GnuplotPlot(std::string program = "gnuplot") : program_(std::move(program)) {}

  // Throws PlotError when there is no point to plot, the program is missing or fails.
  void write_svg(const std::vector<DeviationCurves>& curves,
                 const std::filesystem::path& svg) const;

 private:
  std::string program_;
};

}  // namespace quarlo_stats
