/*
 * Converts hertz to whole micro-hertz; zero, negative and NaN input give a stopped rate.
 */
#include "sim_time.h"

#include <cmath>

namespace sim {

Rate Rate::from_hz(double hz) {
  if (!(hz > 0.0)) return Rate();
  return Rate(static_cast<uint64_t>(std::llround(hz * 1e6)));
}

}  // namespace sim
