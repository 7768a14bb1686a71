// quarlo-stats' plot drawn as SVG by gnuplot run as a child process: the
// readings against time beside the deviations against tau.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarlo_stats/gnuplot_script.h"

namespace quarlo_stats {

class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GnuplotPlot {
 public:
  explicit GnuplotPlot(std::string program = "gnuplot") : program_(std::move(program)) {}

  // Throws PlotError when there is no deviation to plot, the program is
  // missing or fails.
  void write_svg(const PlotData& data, const std::filesystem::path& svg) const;

 private:
  std::string program_;
};

}  // namespace quarlo_stats
