// The overlapping Allan deviation and the modified Allan deviation of
// fractional frequencies y, each averaged over tau0 and one after the other,
// at tau = m tau0.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace quarlo_stats {

struct Deviation {
  double value = 0.0;
  size_t terms = 0;  // squared differences averaged
};

// Nothing when y gives no term at this m (m >= 1).
std::optional<Deviation> allan_deviation(std::span<const double> y, size_t m);
std::optional<Deviation> modified_allan_deviation(std::span<const double> y, size_t m);

struct DeviationRow {
  double tau = 0.0;
  Deviation adev;
  Deviation mdev;
};

// At tau = tau0 2^k for k = 0, 1, ... as long as the modified deviation, the
// one with fewer terms, has at least `min_terms`.
std::vector<DeviationRow> octave_deviations(std::span<const double> y, double tau0,
                                            size_t min_terms);

// The median of the spacings of consecutive time stamps (at least two of them).
double median_spacing(std::span<const double> times);

}  // namespace quarlo_stats
