// The signal sources as the panel changes them: the F1 generator's decade steps
// keep what was typed, what is switched off comes back as it was, the GPS
// receiver's faults reach its pulses, and the generator prompt takes the input
// actions only.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "instrument.h"
#include "quarlo_sim/panel/signal_bench.h"

namespace quarlo_sim::panel {
namespace {

// The bench works on the counter it is given, so the counter has to be declared first: members are
// built in that order and destroyed in reverse.
class PanelBench : public ::testing::Test {
 protected:
  void SetUp() override { counter.power_on(); }
  sim::Instrument counter;
  SignalBench bench{counter};
};

// The ASSERT leaves only this helper when there is no signal, which keeps the lines below from
// reading an empty optional; the calling test is marked failed but goes on.
void expect_signal(const std::optional<sim::F1Signal>& signal, double hz, double ppm,
                   double jitter_s) {
  ASSERT_TRUE(signal.has_value());
  EXPECT_DOUBLE_EQ(signal->hz, hz);
  EXPECT_DOUBLE_EQ(signal->ppm, ppm);
  EXPECT_DOUBLE_EQ(signal->jitter_s, jitter_s);
}

TEST_F(PanelBench, DecadeStepsKeepTheOffsetAndJitterOfTheSignalOnF1) {
  bench.set("f1:2000,0.5,1e-9");
  EXPECT_EQ(bench.step_f1(10.0), "F1 20.000000 kHz +0.500 ppm jitter 1e-09 s");
  expect_signal(counter.f1_input().signal(), 20e3, 0.5, 1e-9);
  // Set from elsewhere (an --at action): the step starts from that signal.
  counter.f1_input().set_signal(sim::F1Signal{3e6, -2.0});
  bench.step_f1(0.1);
  // 3 MHz x 0.1 = 300 kHz. The jitter of 0 shows that the 1e-9 s typed before is not carried over
  // to a signal set from elsewhere.
  expect_signal(counter.f1_input().signal(), 3e5, -2.0, 0.0);
  // Five steps up from 300 kHz would reach 30 GHz, so they stop at the highest frequency, with the
  // offset of -2 ppm unharmed.
  for (int i = 0; i < 5; ++i) bench.step_f1(10.0);
  expect_signal(counter.f1_input().signal(), SignalBench::kHighestF1_Hz, -2.0, 0.0);
  for (int i = 0; i < 10; ++i) bench.step_f1(0.1);
  expect_signal(counter.f1_input().signal(), SignalBench::kLowestF1_Hz, -2.0, 0.0);
}

TEST_F(PanelBench, WhatIsSwitchedOffComesBackAsItWas) {
  bench.set("f1:1234567.5,0.25,2e-9");
  EXPECT_EQ(bench.toggle_f1(), "F1 off");
  EXPECT_FALSE(counter.f1_input().signal());
  bench.toggle_f1();
  expect_signal(counter.f1_input().signal(), 1234567.5, 0.25, 2e-9);
  EXPECT_EQ(bench.toggle_f1(), "F1 off");
  bench.step_f1(10.0);  // a step switches it on, from the signal kept
  expect_signal(counter.f1_input().signal(), 12345675.0, 0.25, 2e-9);

  // No ext: action has been given yet, so the first toggle plugs in a plain 10 MHz.
  EXPECT_EQ(bench.toggle_external(), "external reference 10.000000 MHz plugged in");
  bench.set("ext:12800000,1.5");
  EXPECT_EQ(bench.toggle_external(), "external reference pulled out");
  EXPECT_FALSE(counter.references().external());
  EXPECT_EQ(bench.toggle_external(), "external reference 12.800000 MHz +1.500 ppm plugged in");
  ASSERT_TRUE(counter.references().external());
  EXPECT_DOUBLE_EQ(counter.references().external()->hz, 12.8e6);
  EXPECT_DOUBLE_EQ(counter.references().external()->ppm, 1.5);
}

TEST_F(PanelBench, TheReceiversFaultsReachItsPulses) {
  EXPECT_EQ(bench.miss_pulse(), "no GPS receiver plugged in (p)");
  // A reference to the counter's own receiver, so every check below reads its state at that
  // moment.
  const sim::PpsReceiver& receiver = counter.f2_input().receiver();
  EXPECT_EQ(receiver_text(receiver), "unplugged");
  bench.toggle_receiver();
  EXPECT_EQ(receiver_text(receiver), "locked");
  counter.run_for(2500 * sim::kMillisecond);
  // Pulses fall on whole seconds: 2.5 s after power-on, those at 1 s and 2 s are out.
  EXPECT_EQ(receiver.pulses_sent(), 2u);
  bench.miss_pulse();
  counter.run_for(2 * sim::kSecond);  // 3 s and 4 s: 3 s dropped
  EXPECT_EQ(receiver.pulses_sent(), 3u);
  bench.add_pulse();
  counter.run_for(1 * sim::kSecond);  // 5 s and one between
  // 3 before, plus the regular pulse at 5 s and the extra one.
  EXPECT_EQ(receiver.pulses_sent(), 5u);
  bench.toggle_fix();
  EXPECT_EQ(receiver_text(receiver), "no fix");
  counter.run_for(2 * sim::kSecond);
  EXPECT_EQ(receiver.pulses_sent(), 5u) << "no pulses without a fix";
  bench.toggle_fix();
  EXPECT_EQ(receiver_text(receiver), "locked");
  // Giving a rate is enough to put a locked receiver into holdover; the toggles after it leave and
  // re-enter holdover with that rate kept.
  bench.set("pps:ppm:0.2");
  EXPECT_EQ(receiver_text(receiver), "holdover +0.200 ppm");
  bench.toggle_holdover();
  EXPECT_EQ(receiver_text(receiver), "locked");
  bench.toggle_holdover();
  EXPECT_EQ(receiver_text(receiver), "holdover +0.200 ppm") << "at the rate set before";
  EXPECT_EQ(bench.toggle_receiver(), "GPS receiver unplugged");
  EXPECT_FALSE(receiver.connected());
}

TEST_F(PanelBench, ThePromptTakesTheInputActionsOnly) {
  // The generator and the GPS receiver share input F2, so plugging in the receiver below must take
  // this signal off.
  bench.set("f2:1000");
  ASSERT_TRUE(counter.f2_input().signal());
  EXPECT_EQ(signal_text(counter.f2_input().signal()), "1.000000 kHz");
  bench.set("pps:on");
  EXPECT_FALSE(counter.f2_input().signal()) << "the receiver took F2";
  bench.set("int:9999000,-3");
  EXPECT_EQ(reference_text(counter.references().internal()), "9.999000 MHz -3.000 ppm");
  // Four are well-formed actions that are not inputs; the others are an input without a frequency,
  // a channel that does not exist, a negative frequency, an unknown word and an empty line.
  for (const char* refused : {"key:A", "hold:A:800", "send:.V", "display", "f1", "f3:100", "f1:-5",
                              "pps:sometimes", ""}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(bench.set(refused), std::invalid_argument);
  }
}

}  // namespace
}  // namespace quarlo_sim::panel
