/*
 * Formats the set-up text, the table, the data file and the speed lines. The same figures go to
 * the table in aligned, rounded columns and to the data file with more digits. Each row is flushed
 * as it is written, so finished points can be read or plotted while later ones still run.
 */
#include "figure_output.h"

#include <cerrno>
#include <system_error>

namespace resolution_bench {

std::string describe_setup(const SignalSetup& signal, const SampleCounts& counts) {
  char text[200];
  // The factors convert to the printed units: 10e6 Hz shows as 10 MHz and 20e-12 s as 20 ps.
  // snprintf cuts text beyond 199 characters.
  std::snprintf(text, sizeof text,
                "reference %.6g MHz %+.4g ppm, input offset %+.4g ppm, jitter %.3g ps rms, "
                "gate %u ms, %d digits",
                signal.reference_hz * 1e-6, signal.reference_ppm, signal.input_ppm,
                signal.input_jitter_s * 1e12, counts.gate_ms, counts.digits);
  return text;
}

void ResolutionTable::print_header(const std::string& setup) {
  std::fprintf(out_, "# setup: %s\n", setup.c_str());
  // The widths and the column order have to match the format in print_row, or the titles drift off
  // their figures.
  std::fprintf(out_, "%-12s %4s %11s %5s %8s %6s %3s %9s %9s %9s %9s %9s %8s\n", "input_Hz", "mode",
               "clock_MHz", "frac", "captures", "gate_s", "n", "rel_std", "two_point", "regress",
               "display", "rms_error", "offs_ppm");
  std::fflush(out_);
}

void ResolutionTable::print_row(const ModeFigures& f) {
  std::fprintf(out_,
               "%-12.9g %4d %11.6f %5.3f %8.0f %6.4f %3zu %9.3e %9.3e %9.3e %9.3e %9.3e %8.4f\n",
               f.set_hz, f.mode, f.clock_hz * 1e-6, f.ticks_fraction, f.captures, f.gate_s,
               f.results, f.relative_std, f.two_point_limit, f.regression_limit, f.display_limit,
               f.relative_rms_error, f.offset_ppm);
  std::fflush(out_);
}

DataFile::DataFile(const std::string& path, const std::string& setup)
    : file_(std::fopen(path.c_str(), "w")) {
  // Throwing here means the destructor does not run, so fclose is not reached with a null pointer.
  if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), path);
  std::fputs(
      "# set_hz mode clock_hz ticks_fraction captures gate_s results rel_std two_point_limit "
      "regression_limit display_limit rms_error offset_ppm\n",
      file_);
  std::fprintf(file_, "# setup: %s\n", setup.c_str());
}

DataFile::~DataFile() {
  std::fclose(file_);
}

void DataFile::write_row(const ModeFigures& f) {
  // The order must follow the column names written by the constructor. The clock is in Hz here,
  // but in MHz in the table.
  std::fprintf(file_, "%.10g %d %.10g %.6f %.1f %.7f %zu %.6e %.6e %.6e %.6e %.6e %.6f\n", f.set_hz,
               f.mode, f.clock_hz, f.ticks_fraction, f.captures, f.gate_s, f.results,
               f.relative_std, f.two_point_limit, f.regression_limit, f.display_limit,
               f.relative_rms_error, f.offset_ppm);
  std::fflush(file_);
}

void print_speed(std::FILE* out, std::string_view what, double input_hz, const SpeedTally& tally) {
  // A string_view need not end in a null character, so its length is passed as the precision,
  // which printf expects as an int.
  std::fprintf(out,
               "speed: %.*s at %.9g Hz: %.3f simulated s in %.3f wall s = %.3f simulated s per "
               "wall s\n",
               static_cast<int>(what.size()), what.data(), input_hz, tally.simulated_s,
               tally.wall_s, tally.simulated_per_wall());
  std::fflush(out);
}

}  // namespace resolution_bench
