/*
 * Turns the command line into the settings of a run. The run and signal options are registered on
 * one CLI11 app and parsed, and only then are the frequencies chosen, because the sweep is
 * computed from the parsed signal settings. Bad input and help requests come back as an exit code
 * of 0 or above rather than as an exception; the code stays at -1 when the run is to go ahead.
 */
#include "bench_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <stdexcept>

#include "sweep_points.h"

namespace resolution_bench {
namespace {

// "I" or "I-J": indices into the sweep, inclusive.
std::vector<double> sweep_range(const std::string& text, const SignalSetup& signal) {
  const std::vector<double> sweep = sweep_frequencies(signal);
  size_t first = 0;
  size_t last = 0;
  const size_t dash = text.find('-');
  // std::stoul throws invalid_argument when it finds no digits and out_of_range when the number is
  // too large. Both derive from logic_error, so "-3", whose part before the dash is empty, ends in
  // the same message as "abc".
  try {
    // Without a dash, find gives npos and substr takes the whole text, so "7" yields first = last
    // = 7.
    first = std::stoul(text.substr(0, dash));
    last = dash == std::string::npos ? first : std::stoul(text.substr(dash + 1));
  } catch (const std::logic_error&) {
    throw std::invalid_argument("--points needs I or I-J, got '" + text + "'");
  }
  if (first > last || last >= sweep.size())
    throw std::invalid_argument("--points: the sweep has points 0-" +
                                std::to_string(sweep.size() - 1));
  // The end iterator is exclusive, hence the + 1: "2-4" returns the three points 2, 3 and 4.
  return {sweep.begin() + first, sweep.begin() + last + 1};
}

// Which points, modes and results, and the outputs.
void add_run_options(CLI::App& app, BenchOptions& options, std::vector<double>& frequencies,
                     std::string& points) {
  SampleCounts& counts = options.counts;
  auto* frequency = app.add_option("--frequency", frequencies, "input frequency in Hz, repeatable")
                        ->check(CLI::Range(1.0, 100e6));
  app.add_option("--points", points, "sweep points I or I-J (see --list)")->excludes(frequency);
  app.add_flag("--list", options.list, "print the sweep points with their index and stop");
  app.add_option("--modes", options.modes, "resolution modes, in this order")
      ->delimiter(',')
      ->check(CLI::Range(0, 4));
  app.add_option("--results", counts.results, "results kept per mode")->check(CLI::Range(2, 1000));
  app.add_option("--skip", counts.skipped, "results thrown away after each mode command")
      ->check(CLI::Range(0, 100));
  app.add_option("--gate-ms", counts.gate_ms, "gate time set on the counter")
      ->check(CLI::Range(100, 10000));
  app.add_option("--data", options.data_file, "whitespace-separated data file for gnuplot");
  app.add_flag("--no-header", options.no_header, "print the table rows without the header");
  app.add_flag("--check-plausible", options.check_plausible,
               "exit with 1 when a figure is implausible (for the smoke test)");
}

void add_signal_options(CLI::App& app, SignalSetup& signal) {
  app.add_option("--input-ppm", signal.input_ppm, "offset of the input generator in ppm");
  app.add_option("--jitter", signal.input_jitter_s, "white phase jitter of the input, s rms");
  app.add_option("--ref-ppm", signal.reference_ppm, "offset of the internal 10 MHz reference");
  app.add_option("--seed", signal.seed, "seed of the noise generators");
}

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv) {
  CLI::App app{
      "f1_resolution_bench: spread of the F1 results of the firmware on the virtual board, "
      "per input frequency and resolution mode, against the quantization limits"};
  ParsedOptions parsed;
  BenchOptions& options = parsed.options;
  const SignalSetup& signal = options.signal;
  std::vector<double> frequencies;
  std::string points;
  // CLI11 keeps references to these variables and fills them during parse, so they have to outlive
  // that call.
  add_run_options(app, options, frequencies, points);
  add_signal_options(app, options.signal);

  try {
    app.parse(argc, argv);
    // An explicit --frequency list wins, then --points, and with neither the whole sweep runs.
    options.frequencies = !frequencies.empty() ? frequencies
                          : points.empty()     ? sweep_frequencies(signal)
                                               : sweep_range(points, signal);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the error and returns the matching code; for --help that is 0,
    // which still stops the program.
    parsed.exit_code = app.exit(e);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "f1_resolution_bench: %s\n", e.what());
    parsed.exit_code = 2;
  }
  return parsed;
}

}  // namespace resolution_bench
