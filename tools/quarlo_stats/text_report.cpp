/*
 * Writes one series' analysis to a stream as indented text and computes no statistics itself. The
 * summary comes first, then the relative error if there is one, then the deviation table or the
 * reason for its absence, and the warnings last. Numbers are formatted into strings before they
 * are streamed, so the caller's stream flags stay unchanged.
 */
#include "quarlo_stats/text_report.h"

#include <cstdio>
#include <string>

namespace quarlo_stats {
namespace {

template <typename... Args>
std::string formatted(const char* format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(size), '\0');
  // The size from the first pass leaves out the terminator, hence the + 1: 0.00123 as "%.3e" gives
  // 9 characters, and the tenth byte written is the string's own closing null.
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

void print_line(std::ostream& out, const char* label, const std::string& value) {
  out << formatted("  %-26s %s\n", label, value.c_str());
}

std::string deviation_text(const Spread& spread, const std::string& unit) {
  // The unit is appended as it comes, so a caller that wants a space before it must pass it.
  return spread.deviation ? formatted("%.3e", *spread.deviation) + unit : "- (a single value)";
}

void print_relative_error(std::ostream& out, const Spread& error) {
  print_line(out, "relative error, mean", formatted("%+.3e", error.mean));
  print_line(out, "relative error, std dev", deviation_text(error, ""));
  print_line(out, "readings with true_hz", std::to_string(error.count));
}

void print_deviations(std::ostream& out, const SeriesAnalysis& analysis) {
  if (analysis.deviations.empty()) {
    out << "  no Allan deviation: " << analysis.why_no_deviations << "\n";
    return;
  }
  const std::string reference = analysis.against_true ? "true_hz" : "the mean";
  out << "  fractional frequency against " << reference
      << formatted(", tau0 = %.6g s (median spacing)\n", analysis.tau0);
  out << formatted("  %12s %12s %12s %11s %11s\n", "tau_s", "adev", "mdev", "adev_terms",
                   "mdev_terms");
  // The column widths must match those of the header line above.
  for (const DeviationRow& row : analysis.deviations)
    out << formatted("  %12.6g %12.4e %12.4e %11zu %11zu\n", row.tau, row.adev.value,
                     row.mdev.value, row.adev.terms, row.mdev.terms);
}

}  // namespace

void print_analysis(std::ostream& out, const SeriesAnalysis& analysis) {
  const std::string unit(base_unit(analysis.quantity));
  out << analysis.input << " " << quantity_name(analysis.quantity) << " (" << unit << ")\n";
  const Summary& summary = analysis.summary;
  print_line(out, "readings", std::to_string(summary.values.count));
  // Fifteen significant digits are the most a double holds for every decimal value.
  print_line(out, "mean", formatted("%.15g ", summary.values.mean) + unit);
  print_line(out, "standard deviation", deviation_text(summary.values, " " + unit));
  if (summary.relative_error) print_relative_error(out, *summary.relative_error);
  print_deviations(out, analysis);
  for (const std::string& warning : analysis.warnings) out << "  warning: " << warning << "\n";
}

}  // namespace quarlo_stats
