// The F1 measurement as a user sees it: the first result after power-on, the
// four display functions stepped with the keys, the serial channels with the
// external prescaler and the rotational speed, and the measurement LED.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "f1_counter.h"

namespace f1_system {
namespace {

TEST_F(F1CounterTest, OneMegahertzShowsFrequencyAndPeriodAfterOneFullWindow) {
  sim::Instrument& counter = power_on(with_signal(1e6));
  ASSERT_TRUE(run_until_lines(1, 2 * kSecond)) << "no result line";
  const std::vector<SerialLine> lines = serial_lines(counter.serial().received_bytes());
  EXPECT_EQ(lines[0].text, "1.0000000 MHz");
  counter.run_for(5 * kMillisecond);  // the display follows the serial line
  EXPECT_EQ(counter.display().rows(), kOneMegahertz);

  // The restart draws the headers; the window its first capture closes at once
  // is a start point only, so nothing shows until a whole 1 s window has passed
  // (the tick runs 0.4 % slow on the 166.67 MHz start clock).
  const auto restart = shown_at(counter.display(), kSignalHeaders);
  ASSERT_TRUE(restart) << "the restart headers never appeared";
  EXPECT_GE(lines[0].time - *restart, 990 * kMillisecond);
  EXPECT_LE(lines[0].time - *restart, 1010 * kMillisecond);
  for (const auto& snapshot : counter.display().history()) {
    if (snapshot.time >= *restart && snapshot.time < lines[0].time - 5 * kMillisecond)
      EXPECT_EQ(snapshot.rows, kSignalHeaders)
          << "at " << sim::ps_to_seconds(snapshot.time) << " s, before the first full window";
  }
}

struct DisplayCase {
  const char* name;
  std::string keys;  // pressed one after the other once measuring runs
  sim::ScreenRows rows;
  friend void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }
};

class DisplayFunctions : public F1CounterTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayFunctions, KeysAAndBStepWhatTheTwoLinesShow) {
  const DisplayCase& c = GetParam();
  sim::Instrument& counter = power_on(with_signal(1e6), ".200A");
  press_keys(c.keys);
  counter.run_for(500 * kMillisecond);  // the header, then at least one result
  EXPECT_EQ(counter.display().rows(), c.rows);
  const std::vector<std::string> lines = counter.serial().lines();
  EXPECT_GE(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_EQ(line, "1.0000000 MHz");
}

const sim::ScreenRows kFrequency{"  Frequenz F1   ", " 1.0000000 MHz  "};
const sim::ScreenRows kPeriod{"   Periode F1   ", " 1.0000000 us   "};
const sim::ScreenRows kSpeed{"  Drehzahl F1   ", " 60.000000 Mrpm "};

INSTANTIATE_TEST_SUITE_P(Keys, DisplayFunctions,
                         ::testing::Values(DisplayCase{"BAtZeroStays", "B", kOneMegahertz},
                                           DisplayCase{"A", "A", kFrequency},
                                           DisplayCase{"AA", "AA", kPeriod},
                                           DisplayCase{"AAA", "AAA", kSpeed},
                                           DisplayCase{"AAtThreeStays", "AAAA", kSpeed},
                                           DisplayCase{"AAAB", "AAAB", kPeriod},
                                           DisplayCase{"AB", "AB", kOneMegahertz}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChannelCase {
  const char* name;
  double input_hz;
  const char* commands;
  const char* line;  // every result line; none for nullptr
  friend void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }
};

class SerialChannels : public F1CounterTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(SerialChannels, EachResultSendsTheChosenValue) {
  const ChannelCase& c = GetParam();
  sim::Instrument& counter = power_on(with_signal(c.input_hz), std::string(".200A") + c.commands);
  counter.run_for(1000 * kMillisecond);
  const std::vector<std::string> lines = counter.serial().lines();
  if (c.line == nullptr) {
    EXPECT_TRUE(lines.empty()) << counter.serial().received();
    EXPECT_GE(counter.led_measurement().intervals().size(), 4u) << "the results go on unsent";
    return;
  }
  EXPECT_GE(lines.size(), 4u);
  for (const std::string& line : lines) EXPECT_EQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, SerialChannels,
    ::testing::Values(ChannelCase{"Frequency", 1e6, "", "1.0000000 MHz"},
                      ChannelCase{"Period", 1e6, ".2R", "1.0000000 us "},
                      ChannelCase{"Speed", 1e6, ".3R", "60.000000 Mrpm"},
                      ChannelCase{"SpeedOfTwoPulsesPerTurn", 100, ".2P.3R", "3.0000000 krpm"},
                      ChannelCase{"PrescalerFrequency", 1e6, ".1G.10I", "10.000000 MHz"},
                      ChannelCase{"PrescalerPeriod", 1e6, ".1G.10I.2R", "100.00000 ns "},
                      ChannelCase{"FactorWithoutPrescaler", 1e6, ".10I", "1.0000000 MHz"},
                      ChannelCase{"AutomaticDigits", 1e6, ".0E", "1.00000000 MHz"},
                      ChannelCase{"None", 1e6, ".0R", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(F1CounterTest, TwoPulsesPerTurnAt100HertzShow3000Rpm) {
  sim::Instrument& counter = power_on(with_signal(100), ".200A.2P.3R");
  press_keys("AAA");
  counter.run_for(500 * kMillisecond);
  const sim::ScreenRows expected{"  Drehzahl F1   ", " 3.0000000 krpm "};
  EXPECT_EQ(counter.display().rows(), expected);
  const std::vector<std::string> lines = counter.serial().lines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line, "3.0000000 krpm");
}

TEST_F(F1CounterTest, PrescalerMultipliesShownValuesButTheClockFollowsTheCountedRate) {
  sim::Instrument& counter = power_on(with_signal(1e6), ".200A.1G.10I");
  counter.run_for(1000 * kMillisecond);
  const sim::ScreenRows expected{" 10.000000 MHz  ", " 100.00000 ns   "};
  EXPECT_EQ(counter.display().rows(), expected);
  // The automatic choice puts 1 MHz on N + 1; for 10 MHz it would take N - 2.
  EXPECT_EQ(step_of(counter.clock_state().sysclk_hz), "N+1");
  EXPECT_EQ(counter.clock_state().pll_n, 103u);
}

struct LedCase {
  const char* name;
  const char* command;
  double on_ms;
  friend void PrintTo(const LedCase& c, std::ostream* os) { *os << c.name; }
};

class MeasurementLed : public F1CounterTest, public ::testing::WithParamInterface<LedCase> {};

TEST_P(MeasurementLed, LightsForItsOnTimeWithEveryResult) {
  const LedCase& c = GetParam();
  sim::Instrument& counter = power_on(with_signal(1e6), std::string(".200A") + c.command);
  ASSERT_TRUE(run_until_lines(5, 2 * kSecond));
  counter.run_for(120 * kMillisecond);  // the last flash is over, the next result not yet due
  const std::vector<SerialLine> lines = serial_lines(counter.serial().received_bytes());
  const std::vector<sim::LitInterval>& lit = counter.led_measurement().intervals();
  ASSERT_EQ(lit.size(), lines.size()) << "one flash per result";
  for (size_t i = 0; i < lit.size(); ++i) {
    // The LED goes on at the next 1 ms tick; the line ends about 1.2 ms after
    // it was queued. The tick keeps the 170 MHz divider: 0.99 to 1.02 ms.
    EXPECT_LE(lit[i].on, lines[i].time + 1 * kMillisecond) << "flash " << i;
    EXPECT_GE(lit[i].on + 3 * kMillisecond, lines[i].time) << "flash " << i;
    const double on_ms = sim::ps_to_seconds(lit[i].off - lit[i].on) * 1e3;
    EXPECT_GE(on_ms, 0.98 * c.on_ms) << "flash " << i;
    EXPECT_LE(on_ms, 1.03 * c.on_ms) << "flash " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(OnTimes, MeasurementLed,
                         ::testing::Values(LedCase{"Default", "", 100.0},
                                           LedCase{"Fifty", ".50L", 50.0},
                                           LedCase{"OneTick", ".1L", 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace f1_system
