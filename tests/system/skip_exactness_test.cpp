// The exact skips of repeated firmware execution change nothing a user can see:
// one scenario with keys, serial commands, the external reference plugged in
// and pulled, F1 steps and a signal loss, run with the skips on and off, gives
// the same bytes at the same times, the same screens, LED times, notes and
// clock. And the skips do engage: while measuring they charge passes of the
// idle step without running them, and at start-up polling reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "counter_checks.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

struct Step {
  Picoseconds at;
  std::function<void(sim::Instrument&)> act;
};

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

std::vector<Step> scenario() {
  const sim::ReferenceSource external{10e6, 1.5};
  return {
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
}

Observed run(bool skips) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6, 0.3, 20e-12};
  config.keypad.bounce = 2 * kMillisecond;
  config.controller.skips = {skips, skips};
  sim::Instrument counter(config);
  counter.power_on();
  for (const Step& step : scenario()) {
    counter.run_to(step.at);
    step.act(counter);
  }
  counter_checks::expect_no_hardware_fault(counter);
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

TEST(ExactSkips, ChangeNothingAUserSees) {
  const Observed with = run(true);
  const Observed without = run(false);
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
  // The scenario did what it is for: results in several settings, a screen for
  // every key, and runs on both references.
  EXPECT_GT(with.bytes.size(), 150u);
  EXPECT_GT(with.screens.size(), 30u);
  EXPECT_EQ(without.skips.passes + without.skips.polls, 0u) << "skips off charged without running";
  EXPECT_GT(with.skips.passes, 0u);
}

TEST(ExactSkips, EngageWhileMeasuringAndAtStartUp) {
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
