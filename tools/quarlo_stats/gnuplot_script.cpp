/*
 * Builds the complete gnuplot program for one SVG as text, without touching the file system.
 * gnuplot_script drops empty reading curves, sizes the canvas from those left and opens a
 * multiplot; write_readings then stacks one linear panel per curve in the left half, and
 * write_deviations fills the right half with a single log-log plot. Both append to the same
 * stream, and gnuplot settings persist from one plot to the next, so each part sets again the
 * scale, formats and labels it depends on.
 */
#include "quarlo_stats/gnuplot_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace quarlo_stats {
namespace {

constexpr int kWidth = 1280;
constexpr int kPanelHeight = 320;  // of one readings panel; the whole plot at least 640

// A gnuplot string in single quotes, where a quote is written twice.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) result += c == '\'' ? std::string("''") : std::string(1, c);
  return result + "'";
}

// A log scale shows only values above zero.
bool plottable(double value) {
  return value > 0.0 && std::isfinite(value);
}

// A value gnuplot leaves out where the log scale cannot show it.
std::string point(double value) {
  if (!plottable(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// 17 significant digits reproduce a double exactly, so readings that differ only in their last
// digits stay apart in the plot. point() makes do with 10 for the deviations.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The deviation and the ends of its 1-sigma confidence bar.
std::string with_bar(const Deviation& deviation) {
  // With 4 terms half is 0.5 and the bar runs from 0.5 to 1.5 times the deviation. With 1 term, or
  // none, half is 1: the lower end becomes 0, which point() writes as NaN because a log axis has
  // no place for it.
  const double half = deviation.terms > 0 ? 1.0 / std::sqrt(double(deviation.terms)) : 1.0;
  return point(deviation.value) + " " + point(deviation.value * (1.0 - half)) + " " +
         point(deviation.value * (1.0 + half));
}

void write_readings(std::ostringstream& script, const std::vector<ReadingCurve>& curves) {
  const size_t count = curves.size();
  for (size_t i = 0; i < count; ++i) {
    const ReadingCurve& curve = curves[i];
    const std::string block = "$readings" + std::to_string(i);
    script << block << " << EOD\n";
    for (size_t k = 0; k < curve.times.size(); ++k)
      script << number(curve.times[k]) << " " << number(curve.values[k]) << "\n";
    // Origins count from the bottom of the canvas, so the index is reversed to put the first curve
    // on top: of 3 curves, curve 0 starts at 2/3 and curve 2 at 0.
    script << "EOD\n"
           << "set origin 0," << double(count - 1 - i) / double(count) << "\n"
           << "set size 0.5," << 1.0 / double(count) << "\n"
           << "set title " << quoted(curve.name + " against time") << "\n"
           << "unset logscale\n"
           << "set format x '%g'\n"
           << "set format y " << quoted(tick_format(curve.values)) << "\n"
           << "set xlabel 'time (s)'\n"
           << "set ylabel " << quoted(curve.name + " (" + curve.unit + ")") << "\n"
           << "plot " << block << " using 1:2 with linespoints pt 7 ps 0.4 lc 1 notitle\n";
  }
}

bool has_rows(const DeviationCurves& curves) {
  return !curves.rows.empty();
}

void write_deviations(std::ostringstream& script, const std::vector<DeviationCurves>& curves) {
  // The plot clauses are gathered here while the data blocks go straight to the script. Every
  // block must be defined before the command that uses it, and one joint plot command is what puts
  // all curves on the same axes.
  std::string plots;
  for (size_t i = 0; i < curves.size(); ++i) {
    if (!has_rows(curves[i])) continue;
    const std::string block = "$curves" + std::to_string(i);
    script << block << " << EOD\n";
    for (const DeviationRow& row : curves[i].rows)
      script << point(row.tau) << " " << with_bar(row.adev) << " " << with_bar(row.mdev) << "\n";
    script << "EOD\n";
    // Column 1 is tau, 2 to 4 are ADEV with its low and high ends, 5 to 7 the same for MDEV. The
    // numbers depend on the order in which the rows above are written.
    for (const auto& [column, kind] : {std::pair{2, "ADEV"}, std::pair{5, "MDEV"}}) {
      plots += plots.empty() ? "plot " : ", \\\n     ";
      plots += block + " using 1:" + std::to_string(column) + ":" + std::to_string(column + 1) +
               ":" + std::to_string(column + 2) + " with yerrorlines title " +
               quoted(curves[i].name + " " + kind);
    }
  }
  script << "set origin 0.5,0\n"
         << "set size 0.5,1\n"
         << "set title \"ADEV and MDEV of the fractional frequency against τ\\nbars: 1-sigma "
            "confidence, deviation × (1 ± 1/√terms)\"\n"
         << "set logscale xy\n"
         << "set format x '%g'\n"
         << "set format y '10^{%L}'\n"
         << "set xlabel 'τ (s)'\n"
         << "set ylabel 'deviation'\n"
         << "set key outside below\n"
         << plots << "\n";
}

}  // namespace

// Picks a printf format fine enough to tell apart ticks a tenth of the span away from each other,
// rounded down to a power of ten.
std::string tick_format(const std::vector<double>& values) {
  if (values.empty()) return "%g";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double largest = std::max(std::abs(*low), std::abs(*high));
  const double span = *high - *low;
  // The comparisons are negated so that a NaN also ends here. Equal readings have a span of 0,
  // whose logarithm would be useless below.
  if (!(span > 0.0) || !(largest > 0.0) || !std::isfinite(span)) return "%.6g";
  // Readings of 10 MHz spread over 0.008 give log10(0.0008) = -3.1, so finest is -4 and the format
  // is "%.4f".
  const int finest = static_cast<int>(std::floor(std::log10(span / 10.0)));
  if (largest >= 1e-3 && largest < 1e15) return "%." + std::to_string(std::max(0, -finest)) + "f";
  // For very small or very large values: a largest value of 2e-7 with a span of 3e-10 has finest
  // -11 and needs -7 + 11 + 1 = 5 digits, "%.5g". The upper clamp is the 17 digits a double can
  // carry.
  const int digits = static_cast<int>(std::floor(std::log10(largest))) - finest + 1;
  return "%." + std::to_string(std::clamp(digits, 3, 17)) + "g";
}

std::string gnuplot_script(const PlotData& data, const std::filesystem::path& svg) {
  std::vector<ReadingCurve> readings;
  // Filtered before anything is counted, since both the canvas height and the panel positions
  // follow from the number of curves left.
  std::copy_if(data.readings.begin(), data.readings.end(), std::back_inserter(readings),
               [](const ReadingCurve& curve) { return !curve.values.empty(); });
  // One or two panels give a height of 640, three give 960; the minimum leaves the deviation plot
  // room when there are few readings.
  const int height = std::max(2, static_cast<int>(readings.size())) * kPanelHeight;
  std::ostringstream script;
  script << "set encoding utf8\n"
         << "set terminal svg size " << kWidth << "," << height
         << " dynamic enhanced background rgb 'white'\n"
         << "set output " << quoted(svg.string()) << "\n"
         << "set grid\n"
         << "set offsets 0, 0, graph 0.05, graph 0.05\n"  // no point on the frame
         << "set multiplot\n";
  write_readings(script, readings);
  write_deviations(script, data.deviations);
  script << "unset multiplot\n";
  return script.str();
}

}  // namespace quarlo_stats
