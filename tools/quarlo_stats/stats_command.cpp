/*
 * Runs the command from arguments to exit status. The options are parsed first, then the log is
 * read and split into series, and each chosen series is analysed and printed while its deviations
 * are gathered for an optional plot. Log and plot errors are turned into CommandFailure on the way
 * up, and run_stats_command reports that as one line on the error stream with status 1.
 */
#include "quarlo_stats/stats_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "quarlo_stats/analysis.h"
#include "quarlo_stats/gnuplot_plot.h"
#include "quarlo_stats/reading_log.h"
#include "quarlo_stats/text_report.h"

namespace quarlo_stats {
namespace {

struct StatsOptions {
  std::string log_file;
  std::string input;  // empty: every input in the log
  std::string plot_file;
  Quantity exponent_quantity = Quantity::Frequency;
};

// The one exception type run_stats_command catches, so an expected failure further down has to be
// converted to it with the file or step named in its text.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const std::map<std::string, Quantity> kQuantities{
    {"frequency", Quantity::Frequency}, {"period", Quantity::Period}, {"speed", Quantity::Speed}};

// Nothing when the command line was handled here (help, a usage error).
std::optional<StatsOptions> parse_options(int argc, const char* const* argv, std::ostream& out,
                                          std::ostream& err, int& exit_code) {
  CLI::App app{"quarlo-stats: statistics, Allan and modified Allan deviation of a counter log"};
  StatsOptions options;
  app.add_option("FILE.csv", options.log_file, "log of the counter's results")->required();
  app.add_option("--input", options.input, "only this input")->check(CLI::IsMember({"F1", "F2"}));
  app.add_option("--plot", options.plot_file, "log-log plot of ADEV and MDEV against tau (SVG)");
  std::string quantity = "frequency";
  app.add_option("--quantity", quantity, "quantity of the rows whose unit is an exponent (E+6)")
      ->check(CLI::IsMember({"frequency", "period", "speed"}))
      ->capture_default_str();
  try {
    app.parse(argc, argv);
    // Cannot miss: the IsMember check has already limited the text to the keys of kQuantities, and
    // the two lists must stay alike.
    options.exponent_quantity = kQuantities.at(quantity);
    // exit_code is left untouched here; the caller reads it only when no options come back.
    return options;
  } catch (const CLI::CallForHelp& e) {
    // CallForHelp derives from ParseError, so it must be caught first, or asking for help would
    // end with status 2.
    exit_code = app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    // Prints the message; CLI11's own exit code is dropped in favour of the fixed 2.
    app.exit(e, out, err);
    exit_code = 2;
  }
  return std::nullopt;
}

std::vector<Series> chosen_series(const StatsOptions& options) {
  std::ifstream in(options.log_file);
  if (!in) throw CommandFailure("cannot open " + options.log_file + ": " + std::strerror(errno));
  std::vector<Series> chosen;
  try {
    for (Series& series : split_series(read_reading_log(in, options.exponent_quantity))) {
      if (options.input.empty() || series.input == options.input)
        chosen.push_back(std::move(series));
    }
  } catch (const LogError& e) {
    throw CommandFailure(options.log_file + ": " + e.what());
  }
  // Reached by a log with a header but no rows, and by an --input that the log does not contain.
  if (chosen.empty())
    throw CommandFailure(options.log_file + ": no " +
                         (options.input.empty() ? "" : options.input + " ") + "readings");
  return chosen;
}

void run(const StatsOptions& options, std::ostream& out) {
  std::vector<DeviationCurves> curves;
  bool first = true;
  // The whole log is read and checked before the loop starts, so a faulty row near its end still
  // means that no statistics are printed.
  for (const Series& series : chosen_series(options)) {
    const SeriesAnalysis analysis = analyse(series);
    if (!first) out << "\n";
    first = false;
    print_analysis(out, analysis);
    curves.push_back({analysis.input + " " + std::string(quantity_name(analysis.quantity)),
                      analysis.deviations});
  }
  // Comes after the text, so a plot that fails does not cost the user the printed statistics.
  if (!options.plot_file.empty()) {
    try {
      GnuplotPlot().write_svg(curves, options.plot_file);
    } catch (const PlotError& e) {
      throw CommandFailure(std::string("plot: ") + e.what());
    }
  }
}

}  // namespace

int run_stats_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  int exit_code = 0;
  const auto options = parse_options(argc, argv, out, err, exit_code);
  if (!options) return exit_code;
  try {
    run(*options, out);
  } catch (const CommandFailure& e) {
    // Pushes out the statistics already written, so that they appear before the error when both
    // streams share a terminal.
    out.flush();
    err << "quarlo-stats: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace quarlo_stats
