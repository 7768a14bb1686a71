// Any values into the F1 clock choice: the three multipliers and their nominal
// clocks from berechne_F1_pll_stufen (a reference the firmware measures, whole
// MHz from 1 to 255 MHz and a target of 170 or 240 MHz, or any two 32-bit
// numbers), or nominal clocks of any double; then a sequence of results (any
// double, bit for bit) each with any resolution mode into waehle_F1_stufe, as
// the F1 step calls it window after window.
//
// For a measured reference the multipliers must lie below, at and above N
// without wrapping and their clocks must rise with them; every clock must be
// finite. Every choice must be one of the three steps, the fixed modes their
// own one without touching the hysteresis, the automatic mode must leave its
// hysteresis at 0 or 2000 Hz and its distance figures within 0..500.
//
// CTest runs a bounded run (fuzz/CMakeLists.txt); a longer one by hand:
//   build/host-fuzz/fuzz/f1_clock_choice_fuzzer DIR
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "G431_F1_messung_reg.h"

namespace {

constexpr uint32_t kMegahertz = 1000000;
constexpr uint32_t kLargestReference = 255;  // MHz: the reference test cuts to 8 bits
constexpr uint32_t kTargets[] = {170 * kMegahertz, 240 * kMegahertz};
constexpr uint8_t kModeLow = 1;
constexpr uint8_t kModeHigh = 3;
constexpr uint8_t kModeAutomatic = 4;
constexpr uint32_t kHysteresis = 2000;
constexpr uint32_t kWorstFigure = 500;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "f1_clock_choice_fuzzer: %s\n", what.c_str());
  std::abort();
}

void check_measured_steps() {
  if (!(F1_pll_n_low < F1_pll_n_mid && F1_pll_n_mid < F1_pll_n_high)) {
    fail("multipliers " + std::to_string(F1_pll_n_low) + ", " + std::to_string(F1_pll_n_mid) +
         ", " + std::to_string(F1_pll_n_high) + " do not rise");
  }
  if (!(F1_ref_low < F1_ref_mid && F1_ref_mid < F1_ref_high)) fail("the clocks do not rise");
}

// The three steps for the next windows, chosen by the first byte of the input.
void set_steps(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      const uint32_t reference = input.ConsumeIntegralInRange<uint32_t>(1, kLargestReference);
      berechne_F1_pll_stufen(reference * kMegahertz, input.PickValueInArray(kTargets));
      check_measured_steps();
      break;
    }
    case 1:
      berechne_F1_pll_stufen(input.ConsumeIntegral<uint32_t>(), input.ConsumeIntegral<uint32_t>());
      break;
    default:
      F1_ref_low = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
      F1_ref_mid = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
      F1_ref_high = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
      return;
  }
  if (!std::isfinite(F1_ref_low) || !std::isfinite(F1_ref_mid) || !std::isfinite(F1_ref_high)) {
    fail("a nominal clock is not finite");
  }
}

void check_choice(F1_Stufe step, uint8_t mode, uint32_t hysteresis_before) {
  if (step != F1_STUFE_LOW && step != F1_STUFE_MID && step != F1_STUFE_HIGH) {
    fail("step " + std::to_string(step) + " is none of the three");
  }
  if (mode == kModeAutomatic) {
    if (F1_opt_hys != 0 && F1_opt_hys != kHysteresis) fail("hysteresis of another width");
    if (F1_rest_low > kWorstFigure || F1_rest_mid > kWorstFigure || F1_rest_high > kWorstFigure) {
      fail("a distance figure beyond 500");
    }
    return;
  }
  if (F1_opt_hys != hysteresis_before) fail("a fixed mode changed the hysteresis");
  const F1_Stufe fixed = mode == kModeLow    ? F1_STUFE_LOW
                         : mode == kModeHigh ? F1_STUFE_HIGH
                                             : F1_STUFE_MID;
  if (step != fixed) fail("mode " + std::to_string(mode) + " chose another step");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  F1_opt_hys = 0;  // as after a restart of the measurement
  F1_rest_low = F1_rest_mid = F1_rest_high = 0;
  set_steps(input);
  while (input.remaining_bytes() > 0) {
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    const double result = std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
    const uint32_t hysteresis_before = F1_opt_hys;
    check_choice(waehle_F1_stufe(result, mode), mode, hysteresis_before);
  }
  return 0;
}
