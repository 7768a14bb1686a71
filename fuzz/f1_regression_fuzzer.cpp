// Any F1 window into its evaluation: a time base of any double (bit for bit from
// the input), any resolution mode, and any sequence of capture pairs (events,
// ticks since the previous capture, each pair repeated up to 256 times, as a
// steady signal gives many equal pairs) through addiere_regression, then
// berechne_regression.
//
// The window must hold the sums of the pairs; the result must be a rate
// (positive and finite) or 0 Hz, the firmware's value for a window without one;
// the window length must be finite for a time base of 1 Hz or more; the number
// of points must be handed over and the window emptied. Sanitizer reports are
// libFuzzer's own findings.
//
// CTest runs a bounded run (fuzz/CMakeLists.txt); a longer one by hand:
//   build/host-fuzz/fuzz/f1_regression_fuzzer DIR
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "G431_F1_messung_reg.h"

namespace {

constexpr int kMaxRepeat = 256;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "f1_regression_fuzzer: %s\n", what.c_str());
  std::abort();
}

// What the window must hold after the pairs, summed modulo 2^64 as its counters.
struct Totals {
  uint32_t points = 0;
  uint64_t events = 0;
  uint64_t ticks = 0;
};

Totals add_pairs(FuzzedDataProvider& input) {
  Totals totals;
  while (input.remaining_bytes() > 0) {
    const uint32_t events = input.ConsumeIntegral<uint32_t>();
    const uint64_t ticks = input.ConsumeIntegral<uint64_t>();
    const int repeat = input.ConsumeIntegralInRange(1, kMaxRepeat);
    for (int i = 0; i < repeat; i++) {
      addiere_regression(events, ticks);
      totals.points++;
      totals.events += events;
      totals.ticks += ticks;
    }
  }
  return totals;
}

void check_window(const Totals& totals) {
  if (reg_n != totals.points || reg_xi != totals.events || reg_yi != totals.ticks) {
    fail("the window does not hold the points, events and ticks of its pairs");
  }
}

bool is_rate(double f) {
  return std::isfinite(f) && f > 0.0;
}

void check_result(const Totals& totals, double time_base) {
  const double result = F1_ergebnis;
  if (!is_rate(result) && !(result == 0.0 && !std::signbit(result))) {
    fail("the result is neither a rate nor 0 Hz: " + std::to_string(result));
  }
  const double window_length = eff_zeit1;
  if (time_base >= 1.0 && std::isfinite(time_base) &&
      !(std::isfinite(window_length) && window_length >= 0.0)) {
    fail("the window length is no length: " + std::to_string(window_length));
  }
  if (reg_ereignisse != totals.points) fail("the number of points was not handed over");
  if (reg_n != 0 || reg_xi != 0 || reg_yi != 0 || reg_sum_xi != 0 || reg_sum_yi != 0 ||
      reg_sum_xiyi != 0.0 || reg_sum_xi2 != 0.0) {
    fail("the window was not emptied");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t mode = input.ConsumeIntegral<uint8_t>();
  const double time_base = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
  loesche_regression();
  const Totals totals = add_pairs(input);
  check_window(totals);
  berechne_regression(time_base, mode);
  check_result(totals, time_base);
  return 0;
}
