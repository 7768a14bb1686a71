// A short soak: the core of the soak bench for two simulated minutes of random
// events (keys, menu walks, serial commands, F1, reference and 1-PPS changes,
// power cuts), with the bench's checks asserted; and the same core on a quiet
// counter with a fault planted behind its back, which the check meant for it
// must find, and no other. Speed and memory are the bench's figures.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "G431_lcd.h"
#include "Quarlo_G431.h"
#include "soak_run.h"

namespace {

using sim::kSecond;

std::set<std::string> failed_checks(const soak::SoakRun& run) {
  std::set<std::string> names;
  for (const auto& check : run.checks().checks())
    if (check.failures > 0) names.insert(check.name);
  return names;
}

TEST(Soak, TwoMinutesOfRandomEventsKeepEveryCheck) {
  soak::SoakRun run({120 * kSecond, 7, 12 * kSecond});
  run.run({}, 60 * kSecond);
  const soak::SoakFigures f = run.figures();

  EXPECT_GE(f.events, 5u);
  EXPECT_GT(f.steady_results, 10u);
  EXPECT_GT(f.values.shown, 10u);
  EXPECT_GT(f.values.sent, 10u);
  EXPECT_LT(f.longest_idle_gap, soak::SoakRun::kIdleGapLimit);
  EXPECT_EQ(f.lost_results, 0u);
  EXPECT_EQ(f.hardware_faults, 0u);
  const auto failure = run.first_failure();
  EXPECT_FALSE(failure) << *failure;
}

struct PlantedFault {
  const char* name;
  std::function<void(sim::Instrument&)> plant;
  std::set<std::string> failing;
  friend void PrintTo(const PlantedFault& p, std::ostream* os) { *os << p.name; }
};

class PlantedFaultTest : public ::testing::TestWithParam<PlantedFault> {};

// No event in 30 s; 10 kHz on F1, which the soak takes for the input. The
// fault is planted at the first report, 14 s in (values count from 10 s on).
TEST_P(PlantedFaultTest, FailsTheCheckMeantForIt) {
  soak::SoakRun run({.length = 30 * kSecond,
                     .seed = 5,
                     .mean_event_gap = 1000000 * kSecond,
                     .history_limit = 1000,
                     .f1_hz = 10e3});
  bool planted = false;
  run.run(
      [&](const soak::SoakFigures&) {
        if (!planted) GetParam().plant(run.counter());
        planted = true;
      },
      14 * kSecond);
  EXPECT_EQ(failed_checks(run), GetParam().failing);
  EXPECT_GT(run.figures().values.shown, 5u) << "values were judged before the fault";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedFaultTest,
    ::testing::Values(
        PlantedFault{"Nothing", [](sim::Instrument&) {}, {}},
        PlantedFault{"InputOnePercentOff",
                     [](sim::Instrument& c) { c.f1_input().set_signal(sim::F1Signal{10.1e3}); },
                     {"shown values", "sent values"}},
        PlantedFault{"InputStops",
                     [](sim::Instrument& c) { c.f1_input().set_signal(std::nullopt); },
                     {"results lost"}},
        PlantedFault{"ReceiverUnannounced",
                     [](sim::Instrument& c) { c.f2_input().connect_receiver(sim::PpsConfig{}); },
                     {"F2 values"}},
        PlantedFault{"StoredGateTimeChanged",
                     [](sim::Instrument& c) {
                       c.eeprom().write_contents(32, {{0x10, 0x27}});
                     },
                     {"settings"}},
        PlantedFault{"ContrastOutOfBoundsInRamAndEeprom",
                     [](sim::Instrument& c) {
                       lcd_kontrast = 200;
                       c.eeprom().write_contents(129, {{200}});
                     },
                     {"settings in bounds"}},
        PlantedFault{"StoredOffsetFarOff",
                     [](sim::Instrument& c) {
                       Fintern_offset = 5000;
                       c.eeprom().write_contents(80, {{0x88, 0x13, 0x00, 0x00}});
                     },
                     {"calibration offset"}},
        PlantedFault{"HardwareFault",
                     [](sim::Instrument& c) { c.controller().log().fault(c.now(), "planted", ""); },
                     {"hardware faults"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
