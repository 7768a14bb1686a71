// The figures of one mode at one input frequency: the spread of the shown
// results relative to the true input frequency, next to the quantization
// limits of the time base: the two-point limit tick / (sqrt(6) gate) and the
// regression limit tick / (gate sqrt(captures)). The spread misses an error
// that repeats in every window, so the rms error against the value an ideal
// counter on the same reference shows is given as well.
#pragma once

#include <cstddef>

#include "mode_samples.h"

namespace resolution_bench {

// The input of one point: as set on the generator, as it really is (with
// the generator's offset), and what an ideal counter on the same reference
// shows (the true frequency read against the nominal reference frequency).
struct PointFrequencies {
  double set_hz = 0.0;
  double true_hz = 0.0;
  double ideal_hz = 0.0;
};

struct ModeFigures {
  double set_hz = 0.0;
  int mode = 0;
  double clock_hz = 0.0;
  double ticks_fraction = 0.0;  // fractional part of ticks per input event
  double captures = 0.0;        // mean per window
  double gate_s = 0.0;          // mean window length
  size_t results = 0;
  double relative_std = 0.0;        // sample standard deviation / true frequency
  double relative_rms_error = 0.0;  // against the ideal shown value, / true frequency
  double two_point_limit = 0.0;
  double regression_limit = 0.0;
  double display_limit = 0.0;  // rms of rounding to the last shown digit, relative
  double offset_ppm = 0.0;     // mean result against the true frequency
};

ModeFigures evaluate(const ModeSamples& samples, const PointFrequencies& input);

}  // namespace resolution_bench
