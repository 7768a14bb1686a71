// Start-up and clock management of the counter, observed from outside: the
// system clock, its source and PLL factors, the flash wait states, the
// reference selection line and the controller's hardware log.
#include <gtest/gtest.h>

#include <algorithm>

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
  // That reads as no reference: the search goes on with its screens, selecting
  // the external reference anew each round, and claims no reference found.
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
  EXPECT_EQ(counter.display().rows()[0].substr(0, 16), "      STOPP!    ");
  EXPECT_EQ(counter.display().rows()[1].substr(0, 16), "  Referenz fehlt");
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

// A reference for which the PLL factors fall outside the PLL's ranges (N 8-127,
// input from 2.66 MHz) is taken for none: the counter stays on HSI16 on its search
// screens and never programs such a PLL; the next usable one is taken up.
struct ReferenceRangeCase {
  const char* name;
  double reference_hz;
  sim::TurboWiring turbo;
  bool usable;
  friend void PrintTo(const ReferenceRangeCase& c, std::ostream* os) { *os << c.name; }
};

class ReferenceRange : public ::testing::TestWithParam<ReferenceRangeCase> {};

TEST_P(ReferenceRange, OnlyAReferenceThePllCanTakeIsUsed) {
  const ReferenceRangeCase& c = GetParam();
  sim::InstrumentConfig config;
  config.turbo = c.turbo;
  config.internal_reference = sim::ReferenceSource{c.reference_hz};
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(kStartup + 3 * kSecond);
  if (c.usable) {
    EXPECT_STREQ(counter.clock_state().source, "pll-hse");
  } else {
    EXPECT_STREQ(counter.clock_state().source, "hsi16");
    EXPECT_EQ(counter.display().rows()[0].substr(0, 16), "      STOPP!    ");
    EXPECT_EQ(counter.display().rows()[1].substr(0, 16), "  Referenz fehlt");
  }
  counter_checks::expect_no_hardware_fault(counter);
}

INSTANTIATE_TEST_SUITE_P(
    WholeMegahertz, ReferenceRange,
    ::testing::Values(
        ReferenceRangeCase{"OneMegahertzAt170", 1e6, sim::TurboWiring::Open, false},
        ReferenceRangeCase{"TwoMegahertzAt170", 2e6, sim::TurboWiring::Open, false},
        ReferenceRangeCase{"ThreeMegahertzAt170", 3e6, sim::TurboWiring::Open, true},
        ReferenceRangeCase{"ThreeMegahertzAt240", 3e6, sim::TurboWiring::Bridged, false},
        ReferenceRangeCase{"FourMegahertzAt240", 4e6, sim::TurboWiring::Bridged, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReferenceRange, AnUnusableReferenceGivesWayToAUsableOne) {
  sim::InstrumentConfig config;
  config.internal_reference = sim::ReferenceSource{1e6};
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(kStartup);
  ASSERT_STREQ(counter.clock_state().source, "hsi16");
  counter.references().set_internal(sim::ReferenceSource{10e6});
  counter.run_for(2 * kSecond);
  expect_clock(counter, {"pll-hse", kMeasuringClock, 3, 100, 4});
  counter_checks::expect_no_hardware_fault(counter);
}

// Every switch of the system clock to or from a PLL above 80 MHz runs with the AHB
// divided by 2, and the AHB stays divided for at least 1 us after it: at start-up,
// on the reference PLL, at each step of the multiplier and after a clock failure.
TEST(AhbStep, EverySwitchAcross80MegahertzHalvesTheAhbForAMicrosecond) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  sim::Instrument counter(config);
  ClockHistory sysclk(counter.controller().rcc().sysclk());
  ClockHistory hclk(counter.controller().rcc().hclk());
  counter.power_on();
  counter.run_for(kStartup);
  counter.serial().send(".4Z");  // the automatic mode steps N while measuring
  counter.run_for(2 * kSecond);
  const sim::Picoseconds failure = counter.now();
  counter.references().set_internal(std::nullopt);
  counter.run_for(200 * kMillisecond);
  counter.references().set_internal(sim::ReferenceSource{});
  counter.run_for(2 * kSecond);

  size_t crossings = 0;
  bool failure_switch_seen = false;
  for (size_t i = 1; i < sysclk.changes().size(); ++i) {
    const ClockChange& before = sysclk.changes()[i - 1];
    const ClockChange& after = sysclk.changes()[i];
    if (std::max(before.hz, after.hz) <= 80e6 || std::min(before.hz, after.hz) > 80e6) continue;
    if (after.at > failure && !failure_switch_seen) {
      failure_switch_seen = true;  // the clock security system's own switch to HSI16
      continue;
    }
    ++crossings;
    // The AHB clock as the switch takes effect, and until 1 us after it.
    double ahb_at_switch = 0;
    for (const ClockChange& h : hclk.changes()) {
      if (h.at <= after.at) ahb_at_switch = h.hz;
      if (h.at > after.at && h.at < after.at + sim::kMicrosecond && h.hz == after.hz)
        ADD_FAILURE() << "AHB undivided " << sim::ps_to_seconds(h.at - after.at)
                      << " s after the switch at " << sim::ps_to_seconds(after.at) << " s";
    }
    EXPECT_EQ(ahb_at_switch, after.hz / 2) << "switch at " << sim::ps_to_seconds(after.at) << " s";
  }
  EXPECT_GT(crossings, 10u);
  for (const auto& note : counter.notes())
    EXPECT_EQ(note.code.rfind("ahb-step", 0), std::string::npos) << note.detail;
}

}  // namespace
