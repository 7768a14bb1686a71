/*
 * Tests one mode's figures in a fixed order and returns a message for the first bound that fails,
 * so later ones go unreported.
 */
#include "plausibility.h"

#include <cmath>

namespace resolution_bench {
namespace {

constexpr double kMostOffsetPpm = 10.0;  // the reference is off by a few ppm only
constexpr double kMostGateError = 0.05;
constexpr double kMostOverTwoPoint = 10.0;

}  // namespace

std::optional<std::string> implausibility(const ModeFigures& f, uint32_t gate_ms) {
  // Each test negates the accepting comparison, so a NaN figure is reported instead of passing.
  if (!(std::fabs(f.offset_ppm) <= kMostOffsetPpm))
    return "mean result off by " + std::to_string(f.offset_ppm) + " ppm";
  const double gate_s = gate_ms * 1e-3;
  // A gate of 1000 ms accepts windows of about 0.95 to 1.05 s.
  if (!(std::fabs(f.gate_s - gate_s) <= kMostGateError * gate_s))
    return "windows of " + std::to_string(f.gate_s) + " s";
  if (!(f.captures >= 1.0)) return "no captures counted";
  if (!(f.relative_std <= kMostOverTwoPoint * f.two_point_limit))
    return "relative spread " + std::to_string(f.relative_std) + " against a two-point limit of " +
           std::to_string(f.two_point_limit);
  return std::nullopt;
}

}  // namespace resolution_bench
