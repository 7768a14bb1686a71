#include "sim_time.h"

#include <cmath>

namespace sim {

Rate Rate::from_hz(double hz) {
  if (!(hz > 0.0)) return Rate();
  // Whole hertz exactly, the fraction rounded to the nearest Q64 step.
  const double whole = std::floor(hz);
  const double fraction = hz - whole;
  const u128 q_whole = (u128(static_cast<uint64_t>(whole)) << 64) / 1000000000000ull;
  const long double q_frac = static_cast<long double>(fraction) * 18446744073709551616.0L / 1e12L;
  return Rate(static_cast<uint64_t>(q_whole + static_cast<uint64_t>(std::llround(q_frac))));
}

double Rate::hz() const { return static_cast<double>(static_cast<long double>(q_) * 1e12L / 18446744073709551616.0L); }

}  // namespace sim
