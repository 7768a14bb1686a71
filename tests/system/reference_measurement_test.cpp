// The reference measurement of the firmware, called directly on the virtual
// board: the oscillator models feed PF0, TIM17 captures HSE/32 divided by 8
// against HSI16. Each frequency is measured at several start phases of the
// reference against the controller's clocks.
#include <gtest/gtest.h>

#include "G431_ext_referenzen.h"
#include "counter_checks.h"
#include "instrument.h"

namespace {

uint32_t measure(std::optional<sim::ReferenceSource> reference, uint64_t seed) {
  sim::InstrumentConfig config;
  config.internal_reference = reference;
  config.seed = seed;
  sim::Instrument board(config);
  board.power_on_without_firmware();
  uint32_t found = 0xFFFFFFFFu;
  board.call_firmware([&] { found = HSE_testen(); }, 50 * sim::kMillisecond);
  EXPECT_EQ(hse_value, found);
  counter_checks::expect_no_hardware_fault(board);
  return found;
}

constexpr uint64_t kSeeds[] = {1, 2, 3};

TEST(ReferenceMeasurement, WholeMegahertzFrom1To37AreExact) {
  for (uint32_t mhz = 1; mhz <= 37; ++mhz) {
    for (uint64_t seed : kSeeds) {
      EXPECT_EQ(measure(sim::ReferenceSource{mhz * 1e6}, seed), mhz * 1000000u)
          << mhz << " MHz, seed " << seed;
    }
  }
}

TEST(ReferenceMeasurement, FractionalMegahertzIsTakenAsTheFormulaGives) {
  for (uint64_t seed : kSeeds) EXPECT_EQ(measure(sim::ReferenceSource{12.8e6}, seed), 13000000u);
}

TEST(ReferenceMeasurement, NoSignalOrTooSlowGivesZero) {
  for (uint64_t seed : kSeeds) {
    EXPECT_EQ(measure(std::nullopt, seed), 0u);
    EXPECT_EQ(measure(sim::ReferenceSource{50e3}, seed), 0u)
        << "below about 62.5 kHz no capture comes in time";
  }
}

}  // namespace
