// The outputs of the benchmark: the readable table, the data file for gnuplot
// (one row per frequency and mode, columns named in its first line) and the
// speed lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "bench_counter.h"
#include "mode_figures.h"
#include "speed_tally.h"

namespace resolution_bench {

// One line on the signals and settings of the run, for the table and the plot.
std::string describe_setup(const SignalSetup& signal, const SampleCounts& counts);

class ResolutionTable {
 public:
  explicit ResolutionTable(std::FILE* out) : out_(out) {}
  void print_header(const std::string& setup);
  void print_row(const ModeFigures& figures);

 private:
  std::FILE* out_;
};

class DataFile {
 public:
  DataFile(const std::string& path, const std::string& setup);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  void write_row(const ModeFigures& figures);

 private:
  std::FILE* file_;
};

// "speed: <what> at <f> Hz: S simulated s in W wall s = R simulated s per wall s"
void print_speed(std::FILE* out, std::string_view what, double input_hz, const SpeedTally& tally);

}  // namespace resolution_bench
