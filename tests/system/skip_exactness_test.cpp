// The exact skips of repeated firmware execution change nothing a user can see.
// Each scenario runs with the skips on and off and must give the same bytes at
// the same times, the same screens, LED times, notes, faults and clock: one
// with keys, serial commands, the external reference plugged in and pulled, F1
// steps and a signal loss; the 1-PPS calibration filling its filter and
// calibrating; and every fault of the fault runs, on at a seeded instant, held
// and off again. And the skips do engage: while measuring they charge passes of
// the idle step without running them, and at start-up polling reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "counter_checks.h"
#include "fault_cases.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

// What a user (and the report) sees of a run.
struct Observed {
  std::vector<sim::ReceivedByte> bytes;
  std::vector<sim::ScreenSnapshot> screens;
  std::vector<sim::LitInterval> led_pb4, led_pf1;
  std::vector<sim::HardwareRecord> notes, faults;
  sim::ClockState clock;
  Picoseconds end = 0;
  sim::SkipCounts skips;
};

Observed observe(sim::Instrument& counter) {
  return {counter.serial().received_bytes(),
          counter.display().history(),
          counter.led_measurement().intervals(),
          counter.led_pps().intervals(),
          counter.notes(),
          counter.hardware_faults(),
          counter.clock_state(),
          counter.now(),
          counter.skip_counts()};
}

void expect_same(const Observed& with, const Observed& without) {
  ASSERT_EQ(with.end, without.end);
  ASSERT_EQ(with.bytes.size(), without.bytes.size());
  for (size_t i = 0; i < with.bytes.size(); ++i) {
    EXPECT_EQ(with.bytes[i].value, without.bytes[i].value) << "byte " << i;
    EXPECT_EQ(with.bytes[i].time, without.bytes[i].time) << "byte " << i;
    EXPECT_EQ(with.bytes[i].framing_error, without.bytes[i].framing_error) << "byte " << i;
  }
  ASSERT_EQ(with.screens.size(), without.screens.size());
  for (size_t i = 0; i < with.screens.size(); ++i) {
    EXPECT_EQ(with.screens[i].time, without.screens[i].time) << "screen " << i;
    EXPECT_EQ(with.screens[i].rows, without.screens[i].rows) << "screen " << i;
  }
  EXPECT_EQ(with.led_pb4, without.led_pb4);
  EXPECT_EQ(with.led_pf1, without.led_pf1);
  auto same_records = [](const auto& a, const auto& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].time, b[i].time);
      EXPECT_EQ(a[i].code + " " + a[i].detail, b[i].code + " " + b[i].detail);
    }
  };
  same_records(with.notes, without.notes);
  same_records(with.faults, without.faults);
  EXPECT_EQ(with.clock.sysclk_hz, without.clock.sysclk_hz);
  EXPECT_STREQ(with.clock.source, without.clock.source);
  EXPECT_EQ(with.clock.pll_n, without.clock.pll_n);
  EXPECT_EQ(without.skips.passes + without.skips.polls, 0u) << "skips off charged without running";
  EXPECT_GT(with.skips.passes, 0u);
}

// A run of the counter: the board, then what is done to it from power-on.
struct Scenario {
  std::string name;
  std::function<void(sim::InstrumentConfig&)> board;
  std::function<void(sim::Instrument&)> drive;
  // What the scenario is for showed in the run (a check on the run with skips).
  std::function<void(const Observed&)> did_its_part = [](const Observed&) {};
  friend void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
};

Observed run(const Scenario& scenario, bool skips) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6, 0.3, 20e-12};
  config.keypad.bounce = 2 * kMillisecond;
  scenario.board(config);
  config.controller.skips = {skips, skips};
  sim::Instrument counter(config);
  counter.power_on();
  scenario.drive(counter);
  return observe(counter);
}

struct Step {
  Picoseconds at;
  std::function<void(sim::Instrument&)> act;
};

void run_steps(sim::Instrument& counter, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    counter.run_to(step.at);
    step.act(counter);
  }
}

Scenario keys_commands_references_and_signal_steps() {
  const sim::ReferenceSource external{10e6, 1.5};
  const std::vector<Step> steps = {
      {3 * kSecond, [](auto& c) { c.serial().send(".500A.1000C.3Z"); }},
      {5 * kSecond, [](auto& c) { c.keypad().press(sim::Key::A, 100 * kMillisecond); }},
      {5600 * kMillisecond, [](auto& c) { c.keypad().press(sim::Key::B, 100 * kMillisecond); }},
      {6 * kSecond, [](auto& c) { c.serial().send(".E.A"); }},
      {6500 * kMillisecond,
       [](auto& c) {
         c.f1_input().set_signal(sim::F1Signal{10e6, 0.3, 1e-10});
       }},
      {7500 * kMillisecond, [external](auto& c) { c.references().set_external(external); }},
      {9500 * kMillisecond, [](auto& c) { c.references().set_external(std::nullopt); }},
      {11 * kSecond, [](auto& c) { c.f1_input().set_signal(std::nullopt); }},
      {12500 * kMillisecond,
       [](auto& c) {
         c.f1_input().set_signal(sim::F1Signal{1e3, -0.2, 0.0});
       }},
      {14 * kSecond, [](auto&) {}},
  };
  return {"KeysCommandsReferencesAndSignalSteps", [](sim::InstrumentConfig&) {},
          [steps](sim::Instrument& c) {
            run_steps(c, steps);
            counter_checks::expect_no_hardware_fault(c);
          },
          [](const Observed& o) {
            // Results in several settings, a screen for every key.
            EXPECT_GT(o.bytes.size(), 150u);
            EXPECT_GT(o.screens.size(), 30u);
          }};
}

// The shortest filter (10 s) fills from a locked receiver with its timing
// errors and calibrates, with 10 MHz on F1.
Scenario pps_calibration() {
  return {"PpsCalibration",
          [](sim::InstrumentConfig& config) {
            config.f1 = sim::F1Signal{10e6, -0.3217, 20e-12};
            config.pps = sim::PpsConfig{};
          },
          [](sim::Instrument& c) {
            run_steps(c, {{500 * kMillisecond, [](auto& c) { c.serial().send(".10T.1S"); }},
                          {26 * kSecond, [](auto&) {}}});
            counter_checks::expect_no_hardware_fault(c);
          },
          [](const Observed& o) { EXPECT_FALSE(o.led_pf1.empty()) << "the filter never filled"; }};
}

// A fault of the fault runs, with the draws of one seed: on at its instant,
// held (up to 2 s), off, and 3 s of measuring after it.
Scenario fault(const fault_runs::FaultCase& c) {
  constexpr uint64_t kSeed = 1;
  return {std::string("Fault") + c.name,
          [&c](sim::InstrumentConfig& config) {
            config.f1 = sim::F1Signal{fault_runs::kInputHz};
            config.seed = kSeed;
            c.board(config);
          },
          [&c](sim::Instrument& counter) {
            fault_runs::Draw draw(kSeed);
            if (!c.commands.empty()) {
              counter.run_for(fault_runs::kCommandsAt);
              counter.serial().send(c.commands);
            }
            if (c.find_instant) {
              ASSERT_TRUE(c.find_instant(counter, draw));
            } else {
              counter.run_to(draw.time_between(0, c.latest));
            }
            const Picoseconds hold =
                draw.time_between(c.shortest_hold, std::min(c.longest_hold, 2 * kSecond));
            c.on(counter, draw);
            for (const Picoseconds until = counter.now() + hold; counter.now() < until;) {
              counter.run_to(std::min(counter.now() + 100 * kMillisecond, until));
              c.hold_step(counter);
            }
            c.off(counter);
            counter.run_for(3 * kSecond);
          }};
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> all = {keys_commands_references_and_signal_steps(), pps_calibration()};
  for (const fault_runs::FaultCase& c : fault_runs::fault_cases()) all.push_back(fault(c));
  return all;
}

class ExactSkips : public ::testing::TestWithParam<Scenario> {};

TEST_P(ExactSkips, ChangeNothingAUserSees) {
  const Observed with = run(GetParam(), true);
  const Observed without = run(GetParam(), false);
  expect_same(with, without);
  GetParam().did_its_part(with);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ExactSkips, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

TEST(SkipsEngage, WhileMeasuringAndAtStartUp) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6, 0.3, 0.0};
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(5 * kSecond);  // the first results are out
  const sim::SkipCounts boot = counter.skip_counts();
  // The start-up's long waits (the reference measurement waits 4 ms for a timer flag).
  EXPECT_GT(boot.polls, 1000u) << "the start-up waits poll timers and the clock controller";
  counter.run_for(2 * kSecond);
  const sim::SkipCounts measuring = counter.skip_counts();
  const double passes_per_s = (measuring.passes - boot.passes) / 2.0;
  const double steps_per_s = (measuring.idle_steps - boot.idle_steps) / 2.0;
  // Between two 5 us interrupts about twenty passes fit; most are charged.
  EXPECT_GT(passes_per_s, 1e6) << "idle steps run: " << steps_per_s << " per s";
  EXPECT_GT(passes_per_s, 2 * steps_per_s);
  EXPECT_EQ(measuring.blind_entries, 0u);
}

}  // namespace
