#include "quarlo_stats/warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarlo_stats {
namespace {

constexpr size_t kSide = 5;         // readings on each side of a step, at most
constexpr size_t kLeastSide = 3;    // and at least: one odd reading moves no median
constexpr double kScatters = 10;    // a step is this many times the scatter
constexpr double kLastDigits = 10;  // and this many last digits
constexpr double kRoundingMargin = 2;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

std::string formatted(const char* format, auto... values) {
  const int size = std::snprintf(nullptr, 0, format, values...);
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

// The median relative weight of the last digit over the readings whose text
// gives one, and the median digit count; nothing when none does.
std::optional<ShownDigits> typical_digits(const Series& series) {
  std::vector<double> steps, digits;
  for (const Reading& reading : series.readings) {
    if (!reading.shown) continue;
    steps.push_back(reading.shown->relative_step);
    digits.push_back(reading.shown->digits);
  }
  if (steps.empty()) return std::nullopt;
  return ShownDigits{static_cast<int>(median(digits)), median(steps)};
}

// The scatter of one reading, relative, from the differences of neighbours
// (their median absolute deviation; a step or an odd reading barely moves it).
double scatter_of(const std::vector<double>& values) {
  std::vector<double> differences;
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i - 1] != 0.0)
      differences.push_back((values[i] - values[i - 1]) / std::abs(values[i - 1]));
  }
  if (differences.empty()) return 0.0;
  const double centre = median(differences);
  for (double& d : differences) d = std::abs(d - centre);
  return 1.4826 * median(differences) / std::sqrt(2.0);
}

struct Step {
  size_t last_before = 0, first_after = 0;  // the readings around its largest jump
  double before = 0.0, after = 0.0;         // the levels on both sides
  double change = 0.0;                      // relative to the larger level
  size_t count = 0;                         // steps found
};

double relative_change(double before, double after) {
  const double level = std::max(std::abs(before), std::abs(after));
  return level > 0.0 ? std::abs(after - before) / level : 0.0;
}

// The medians of up to kSide readings before and from `at`.
std::pair<double, double> levels_around(const std::vector<double>& values, size_t at) {
  const auto split = values.begin() + static_cast<long>(at);
  return {median({split - static_cast<long>(std::min(at, kSide)), split}),
          median({split, split + static_cast<long>(std::min(values.size() - at, kSide))})};
}

// The splits where the levels differ by more than `threshold` come in runs, one
// run per step (the medians see a step from kSide readings away): a run's
// levels are the one before its first split and the one after its last. A
// longer run is a drift, not a step.
std::optional<Step> largest_level_step(const std::vector<double>& values, double threshold) {
  std::optional<Step> largest;
  size_t count = 0;
  for (size_t at = kLeastSide; at + kLeastSide <= values.size(); ++at) {
    const auto [before, after] = levels_around(values, at);
    if (relative_change(before, after) <= threshold) continue;
    size_t last = at, jump = at;
    for (; last + 1 + kLeastSide <= values.size(); ++last) {
      const auto [b, a] = levels_around(values, last + 1);
      if (relative_change(b, a) <= threshold) break;
      if (std::abs(values[last + 1] - values[last]) > std::abs(values[jump] - values[jump - 1]))
        jump = last + 1;
    }
    const size_t run = last - at + 1;
    at = last;
    if (run > 2 * kSide + 1) continue;  // a drift over many readings, no step
    ++count;
    const double after_level = levels_around(values, last).second;
    const Step step{jump - 1, jump, before, after_level, relative_change(before, after_level), 0};
    if (!largest || step.change > largest->change) largest = step;
  }
  if (largest) largest->count = count;
  return largest;
}

std::optional<std::string> input_step_warning(const Series& series) {
  const auto& readings = series.readings;
  if (std::any_of(readings.begin(), readings.end(),
                  [](const Reading& reading) { return !reading.true_hz; }))
    return std::nullopt;
  std::optional<size_t> first;
  size_t changes = 0;
  for (size_t i = 1; i < readings.size(); ++i) {
    const double before = *readings[i - 1].true_hz, after = *readings[i].true_hz;
    if (std::abs(after - before) <= 1e-12 * before) continue;
    ++changes;
    if (!first) first = i;
  }
  if (!first) return std::nullopt;
  const Reading &before = readings[*first - 1], &after = readings[*first];
  const std::string more = changes == 1 ? "" : formatted(" (the first of %zu changes)", changes);
  return formatted(
      "the input steps inside the window: true_hz from %.10g Hz to %.10g Hz between %.6g s and "
      "%.6g s%s; the mean and the deviations mix the levels, --from and --to choose one",
      *before.true_hz, *after.true_hz, before.time_s, after.time_s, more.c_str());
}

}  // namespace

std::optional<std::string> step_warning(const Series& series) {
  if (auto input = input_step_warning(series)) return input;
  const std::vector<double> values = values_of(series);
  if (values.size() < 2 * kLeastSide) return std::nullopt;
  const auto digits = typical_digits(series);
  const double threshold = std::max({kScatters * scatter_of(values),
                                     kLastDigits * (digits ? digits->relative_step : 0.0), 1e-15});
  const auto step = largest_level_step(values, threshold);
  if (!step) return std::nullopt;
  const std::string unit(base_unit(series.quantity));
  const std::string how_many =
      step->count == 1 ? "" : formatted(" (%zu steps, the largest)", step->count);
  return formatted(
      "the readings step inside the window: from %.10g %s to %.10g %s between %.6g s and %.6g "
      "s%s; the mean and the deviations mix the levels, --from and --to choose one",
      step->before, unit.c_str(), step->after, unit.c_str(),
      series.readings[step->last_before].time_s, series.readings[step->first_after].time_s,
      how_many.c_str());
}

std::optional<std::string> rounding_warning(const Series& series,
                                            const std::vector<DeviationRow>& rows) {
  const auto digits = typical_digits(series);
  if (!digits || rows.empty()) return std::nullopt;
  const double limit_at_tau0 = digits->relative_step / std::sqrt(12.0);
  std::vector<const DeviationRow*> at_limit;
  for (const DeviationRow& row : rows) {
    const double m = row.tau / rows.front().tau;
    if (row.adev.value <= kRoundingMargin * limit_at_tau0 / std::sqrt(m)) at_limit.push_back(&row);
  }
  if (at_limit.empty()) return std::nullopt;
  const DeviationRow& first = *at_limit.front();
  const std::string where =
      at_limit.size() == 1
          ? formatted("at tau = %.6g s the ADEV, %.2e,", first.tau, first.adev.value)
          : formatted("at tau = %.6g s to %.6g s (%zu rows) the ADEV, %.2e at %.6g s,", first.tau,
                      at_limit.back()->tau, at_limit.size(), first.adev.value, first.tau);
  return formatted(
      "%s is at or below the rounding limit of the %d digits shown (rounding to the last digit "
      "alone gives %.2e at tau0, less at longer tau): a smaller change of the input cannot show, "
      "more digits (.NE for F1, .NF for F2) show it",
      where.c_str(), digits->digits, limit_at_tau0);
}

}  // namespace quarlo_stats
