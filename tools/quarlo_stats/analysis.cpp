/*
 * Builds one series' analysis from the summary to the deviations; each early return leaves the
 * deviations empty and says why.
 */
#include "quarlo_stats/analysis.h"

#include <cmath>

#include "quarlo_stats/warnings.h"

namespace quarlo_stats {

SeriesAnalysis analyse(const Series& series) {
  SeriesAnalysis analysis;
  analysis.input = series.input;
  analysis.quantity = series.quantity;
  analysis.summary = summarize(series);
  if (auto step = step_warning(series)) analysis.warnings.push_back(*step);
  // Has to precede median_spacing(), which needs two time stamps.
  if (series.readings.size() < 2) {
    analysis.why_no_deviations = "a single reading";
    return analysis;
  }
  analysis.tau0 = median_spacing(time_stamps(series));
  // Written as a negation so that NaN is caught too.
  if (!(analysis.tau0 > 0.0) || !std::isfinite(analysis.tau0)) {
    analysis.why_no_deviations = "the time stamps do not advance";
    return analysis;
  }
  const FractionalFrequency fractional = fractional_frequency(series);
  analysis.against_true = fractional.against_true;
  analysis.deviations = octave_deviations(fractional.y, analysis.tau0, kMinDeviationTerms);
  // At tau0, n readings give n - 1 terms, so 5 readings reach the minimum of 4.
  if (analysis.deviations.empty())
    analysis.why_no_deviations = "too few readings (at least " +
                                 std::to_string(kMinDeviationTerms + 1) + " give " +
                                 std::to_string(kMinDeviationTerms) + " terms at tau0)";
  if (auto rounding = rounding_warning(series, analysis.deviations))
    analysis.warnings.push_back(*rounding);
  return analysis;
}

}  // namespace quarlo_stats
