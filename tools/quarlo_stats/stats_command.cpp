/*
 * Runs the command from its arguments to its exit status. parse_options either yields checked
 * options or has already printed help or a usage error and set the status. run then loads the
 * chosen series, prints the analysis of each one and collects its curves, and draws the plot once
 * all the text is out. Failures of the log or the plot are rewrapped as CommandFailure, which
 * run_stats_command alone turns into a message and status 1.
 */
#include "quarlo_stats/stats_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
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
  TimeWindow window;
};

// For failures after the command line was accepted. Its text is shown to the user as it stands, so
// whoever throws it includes the file name or the "plot: " prefix.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The keys must cover the names accepted by the check on --quantity: at() throws std::out_of_range
// for others, which the handlers in parse_options don't catch.
const std::map<std::string, Quantity> kQuantities{
    {"frequency", Quantity::Frequency}, {"period", Quantity::Period}, {"speed", Quantity::Speed}};

// Nothing when the command line was handled here (help, a usage error).
std::optional<StatsOptions> parse_options(int argc, const char* const* argv, std::ostream& out,
                                          std::ostream& err, int& exit_code) {
  CLI::App app{"quarlo-stats: statistics, Allan and modified Allan deviation of a counter log"};
  app.footer(
      "Warnings in a block name a step of the input or of the readings inside the window, and\n"
      "deviations at the rounding limit of the digits shown.\n\n"
      "EXIT STATUS:\n"
      "  0  done\n"
      "  1  a file it cannot read, a wrong header, a malformed row, no readings (in the window)\n"
      "     or a failed plot\n"
      "  2  usage error\n");
  StatsOptions options;
  app.add_option("FILE.csv", options.log_file, "log of the counter's results")->required();
  app.add_option("--input", options.input, "only this input (default: every input in the log)")
      ->check(CLI::IsMember({"F1", "F2"}));
  app.add_option("--from", options.window.from,
                 "only the readings from this time stamp on, in the log's seconds (default: the "
                 "first)");
  app.add_option("--to", options.window.to,
                 "only the readings up to this time stamp, in the log's seconds (default: the "
                 "last)");
  app.add_option("--plot", options.plot_file,
                 "SVG of the readings against time beside ADEV and MDEV against tau (log-log)");
  std::string quantity = "frequency";
  app.add_option("--quantity", quantity, "quantity of the rows whose unit is an exponent (E+6)")
      ->check(CLI::IsMember({"frequency", "period", "speed"}))
      ->capture_default_str();
  try {
    app.parse(argc, argv);
    options.exponent_quantity = kQuantities.at(quantity);
    const TimeWindow& window = options.window;
    // These checks stay inside the try block so that their ValidationError takes the same path as
    // the parser's own errors and ends in status 2. A NaN has to be refused explicitly, because
    // every comparison with it is false and the window would hold no reading.
    for (const auto& [name, end] : {std::pair{"--from", window.from}, {"--to", window.to}}) {
      if (end && !std::isfinite(*end))
        throw CLI::ValidationError(std::string(name) + " needs a time stamp in seconds");
    }
    // Equal ends pass, since the window includes both: --from 300 --to 300 keeps the readings
    // stamped exactly 300.
    if (window.from && window.to && *window.from > *window.to)
      throw CLI::ValidationError("the window " + window.text() +
                                 " is empty: --from comes after --to");
    return options;
  } catch (const CLI::CallForHelp& e) {
    // CallForHelp is itself a ParseError, so its handler has to come first; otherwise asking for
    // help would return 2.
    exit_code = app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    // The library's own code for the error is discarded, as it differs by kind of error while this
    // command documents a single status for usage errors.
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
    const auto readings = read_reading_log(in, options.exponent_quantity);
    // split_series returns a new vector that lives as long as the loop, so its elements can be
    // moved from. The window is applied before the split, so a series without readings inside it
    // doesn't arise.
    for (Series& series : split_series(within(readings, options.window))) {
      if (options.input.empty() || series.input == options.input)
        chosen.push_back(std::move(series));
    }
  } catch (const LogError& e) {
    throw CommandFailure(options.log_file + ": " + e.what());
  }
  // Guarantees run at least one series, and each holds at least one reading, which the mean and
  // spread calculations require. The message names the input and window that were asked for, as
  // either may be the cause.
  if (chosen.empty())
    throw CommandFailure(options.log_file + ": no " +
                         (options.input.empty() ? "" : options.input + " ") + "readings" +
                         (options.window.text().empty() ? "" : " " + options.window.text()));
  return chosen;
}

void run(const StatsOptions& options, std::ostream& out) {
  // Filled even when no plot was requested, and drawn only after the loop, so a plot that fails
  // still leaves the full text report.
  PlotData plot;
  const std::vector<Series> chosen = chosen_series(options);
  if (!options.window.text().empty()) out << "readings " << options.window.text() << "\n\n";
  bool first = true;
  for (const Series& series : chosen) {
    const SeriesAnalysis analysis = analyse(series);
    if (!first) out << "\n";
    first = false;
    print_analysis(out, analysis);
    // Shared by the reading panel and the deviation legend, so both sides of the plot call a
    // series the same.
    const std::string name = analysis.input + " " + std::string(quantity_name(analysis.quantity));
    plot.deviations.push_back({name, analysis.deviations});
    plot.readings.push_back(
        {name, std::string(base_unit(series.quantity)), time_stamps(series), values_of(series)});
  }
  if (!options.plot_file.empty()) {
    try {
      GnuplotPlot().write_svg(plot, options.plot_file);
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
    // Pushes out the report before the message is written, so that the two appear in order when
    // both streams go to one terminal.
    out.flush();
    err << "quarlo-stats: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace quarlo_stats
