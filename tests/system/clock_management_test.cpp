// Start-up and clock management of the counter, observed from outside: the
// system clock, its source and PLL factors, the flash wait states, the
// reference selection line and the controller's hardware log.
#include <gtest/gtest.h>

#include "clock_history.h"
#include "counter_checks.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;

struct Expected {
  const char* source;
  double sysclk_hz;
  uint32_t pll_m, pll_n, flash_latency;
};

void expect_clock(sim::Instrument& counter, const Expected& e) {
  const sim::ClockState state = counter.clock_state();
  EXPECT_STREQ(state.source, e.source);
  EXPECT_NEAR(state.sysclk_hz, e.sysclk_hz, 1e-3);
  EXPECT_EQ(state.pll_m, e.pll_m);
  EXPECT_EQ(state.pll_n, e.pll_n);
  EXPECT_EQ(state.flash_latency, e.flash_latency);
}

using counter_checks::kStartup;

// The measuring phase then runs the PLL on N - 2 until a shown F1 result moves it;
// these boards have no F1 signal. 10 MHz: M 3, N 100 (target 170 MHz), M 2, N 94 (240 MHz).
constexpr double kMeasuringClock = 10e6 * 100 / 3 / 2;
constexpr double kMeasuringClockTurbo = 10e6 * 94 / 2 / 2;

TEST(Startup, TenMegahertzInternalReferenceEndsOnReferencePll) {
  sim::Instrument counter;
  counter.power_on();
  counter.run_for(kStartup);
  expect_clock(counter, {"pll-hse", kMeasuringClock, 3, 100, 4});
  EXPECT_FALSE(counter.references().external_selected());
  counter_checks::expect_no_hardware_fault(counter);
}

struct TurboCase {
  const char* name;
  sim::TurboWiring wiring;
  Expected clock;
  friend void PrintTo(const TurboCase& c, std::ostream* os) { *os << c.name; }
};

class TurboWirings : public ::testing::TestWithParam<TurboCase> {};

TEST_P(TurboWirings, OnlyTheBridgeRaisesTheClockTo240Megahertz) {
  sim::InstrumentConfig config;
  config.turbo = GetParam().wiring;
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(kStartup);
  expect_clock(counter, GetParam().clock);
  counter_checks::expect_no_hardware_fault(counter);
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, TurboWirings,
    ::testing::Values(
        TurboCase{"Open", sim::TurboWiring::Open, {"pll-hse", kMeasuringClock, 3, 100, 4}},
        TurboCase{
            "Bridged", sim::TurboWiring::Bridged, {"pll-hse", kMeasuringClockTurbo, 2, 94, 6}},
        TurboCase{
            "Pa5TiedHigh", sim::TurboWiring::Pa5TiedHigh, {"pll-hse", kMeasuringClock, 3, 100, 4}},
        TurboCase{
            "Pa5TiedLow", sim::TurboWiring::Pa5TiedLow, {"pll-hse", kMeasuringClock, 3, 100, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, WithoutReferenceTheSearchKeepsRunningOnHsi16) {
  sim::InstrumentConfig config;
  config.internal_reference.reset();
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(6 * kSecond);
  expect_clock(counter, {"hsi16", 16e6, 0, 0, 4});
  EXPECT_FALSE(counter.references().external_selected());
  counter_checks::expect_no_hardware_fault(counter);
}

TEST(Startup, SilentExternalReferenceSkipsThePllAndSearchesAgain) {
  // The presence line says "external", but the external reference gives no
  // signal: the first test (internal) finds 10 MHz, the second finds nothing.
  // The 1 s reference screen then runs on bare HSI16 with the delays timed for
  // 170 MHz, so it lasts about 10.6 s before the search starts again.
  sim::InstrumentConfig config;
  config.external_reference = sim::ReferenceSource{10e6, 0.0, false};
  sim::Instrument counter(config);
  int selections = 0;
  counter.controller().gpiob().add_listener([&](int pin, bool level) {
    if (pin == sim::ReferenceOscillators::kSelectPin && level) ++selections;
  });
  counter.power_on();
  counter.run_for(15 * kSecond);
  EXPECT_GE(selections, 2) << "the search must select the external reference again";
  EXPECT_STRNE(counter.clock_state().source, "pll-hse");
  counter_checks::expect_no_hardware_fault(counter);
}

TEST(ReferenceChange, PluggingAndUnpluggingTheExternalReferenceSwitchesOver) {
  sim::Instrument counter;
  counter.power_on();
  counter.run_for(kStartup);
  ASSERT_FALSE(counter.references().external_selected());

  counter.references().set_external(sim::ReferenceSource{10e6, 1.0});
  counter.run_for(4 * kSecond);
  EXPECT_TRUE(counter.references().external_selected());
  expect_clock(counter, {"pll-hse", kMeasuringClock * (1 + 1e-6), 3, 100, 4});

  counter.references().set_external(std::nullopt);
  counter.run_for(4 * kSecond);
  EXPECT_FALSE(counter.references().external_selected());
  expect_clock(counter, {"pll-hse", kMeasuringClock, 3, 100, 4});
  counter_checks::expect_no_hardware_fault(counter);
}

TEST(ReferenceFailure, NmiRunsOnTheHsi16PllAtTheTargetClockAndRestartsTheSearch) {
  sim::Instrument counter;
  counter.power_on();
  counter.run_for(kStartup);
  ASSERT_STREQ(counter.clock_state().source, "pll-hse");
  ClockHistory history(counter);
  const sim::Picoseconds failure = counter.now();
  counter.references().set_internal(std::nullopt);
  counter.run_for(500 * kMillisecond);
  // The clock security system drops to HSI16, the NMI puts the HSI16 PLL on the
  // target clock, then the search measures on bare HSI16.
  const std::vector<double> expected{16e6, 170e6, 16e6};
  EXPECT_EQ(history.sequence_since(failure), expected);
  expect_clock(counter, {"hsi16", 16e6, 0, 0, 4});

  counter.references().set_internal(sim::ReferenceSource{});
  counter.run_for(2 * kSecond);
  expect_clock(counter, {"pll-hse", kMeasuringClock, 3, 100, 4});
  counter_checks::expect_no_hardware_fault(counter);
}

}  // namespace
