// The resolution modes and the PLL stepping as seen from outside: each mode
// shows the right value and ends on its multiplier, the clock moves only once
// the first result is shown, and the serial lines stay readable however often
// the clock moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "f1_counter.h"

namespace f1_system {
namespace {

struct ModeCase {
  const char* name;
  const char* command;  // the mode; none keeps the automatic default
  double input_hz;
  uint32_t pll_n;
  const char* step;
  sim::ScreenRows rows;
  // Two points resolve one tick per 200 ms window at the 166.67 MHz start clock.
  double resolution;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class ResolutionModes : public F1CounterTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ResolutionModes, ShowTheValueAndEndOnTheirMultiplier) {
  const ModeCase& c = GetParam();
  sim::Instrument& counter = power_on(with_signal(c.input_hz), std::string(".200A") + c.command);
  ASSERT_TRUE(run_until_lines(5, 2 * kSecond));
  counter.run_for(5 * kMillisecond);
  const std::vector<SerialLine> lines = serial_lines(counter.serial().received_bytes());
  for (const SerialLine& line : lines)
    EXPECT_TRUE(shows(line.text, Quantity::Frequency, c.input_hz, c.resolution));
  // After a clock change the window across it is thrown away: the next result
  // takes a whole window.
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_GE(lines[i].time - lines[i - 1].time, 195 * kMillisecond) << "line " << i;
  EXPECT_EQ(counter.display().rows(), c.rows);
  EXPECT_EQ(counter.clock_state().pll_n, c.pll_n);
  EXPECT_EQ(step_of(counter.clock_state().sysclk_hz), c.step);

  // Measuring starts on N - 2 and moves once, with the first shown result.
  const Picoseconds measuring = measuring_start(*clocks_);
  EXPECT_LT(measuring, lines[0].time);
  EXPECT_EQ(step_at(*clocks_, lines[0].time - 3 * kMillisecond), "N-2")
      << "the clock moved before the first result";
  EXPECT_EQ(step_at(*clocks_, lines[0].time), c.step) << "the clock did not move with the result";
  std::vector<std::string> expected_steps{"N-2"};
  if (c.step != expected_steps.back()) expected_steps.push_back(c.step);
  EXPECT_EQ(steps_since(*clocks_, measuring), expected_steps);
}

constexpr double kTwoPointResolution = 1.0 / (0.2 * kClockLow);

INSTANTIATE_TEST_SUITE_P(
    Modes, ResolutionModes,
    ::testing::Values(ModeCase{"Normal", ".0Z", 1e6, 102, "N", kOneMegahertz, kTwoPointResolution},
                      ModeCase{"High166", ".1Z", 1e6, 100, "N-2", kOneMegahertz, 0.0},
                      ModeCase{"High170", ".2Z", 1e6, 102, "N", kOneMegahertz, 0.0},
                      ModeCase{"High171", ".3Z", 1e6, 103, "N+1", kOneMegahertz, 0.0},
                      ModeCase{"AutoOneMegahertzHigh", "", 1e6, 103, "N+1", kOneMegahertz, 0.0},
                      ModeCase{"AutoThreeMegahertzLow",
                               "",
                               3e6,
                               100,
                               "N-2",
                               {" 3.0000000 MHz  ", " 333.33333 ns   "},
                               0.0},
                      ModeCase{"Auto12345HertzLow",
                               "",
                               12345,
                               100,
                               "N-2",
                               {" 12.345000 kHz  ", " 81.004455 us   "},
                               0.0},
                      ModeCase{"AutoFiftyMegahertzHigh",
                               "",
                               50e6,
                               103,
                               "N+1",
                               {" 50.000000 MHz  ", " 20.000000 ns   "},
                               0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(F1CounterTest, SerialLinesStayWholeWhileModeChangesMoveTheClock) {
  sim::Instrument& counter = power_on(with_signal(1e6), ".200A");
  // Each command is sent right after a result, and the next result moves the
  // clock: auto (1 MHz: N + 1), N - 2, N + 1, N, N - 2, auto again.
  const char* const modes[] = {".1Z", ".3Z", ".2Z", ".1Z", ".4Z"};
  size_t expected_lines = 1;
  ASSERT_TRUE(run_until_lines(expected_lines, 2 * kSecond));
  for (const char* mode : modes) {
    counter.serial().send(mode);
    expected_lines += 2;  // the next result moves the clock, the one after is measured on it
    ASSERT_TRUE(run_until_lines(expected_lines, 700 * kMillisecond)) << "after " << mode;
  }
  const std::vector<std::string> expected_steps{"N-2", "N+1", "N-2", "N+1", "N", "N-2", "N+1"};
  EXPECT_EQ(steps_since(*clocks_, measuring_start(*clocks_)), expected_steps);
  EXPECT_EQ(counter.serial().framing_errors(), 0u);
  for (const sim::ReceivedByte& byte : counter.serial().received_bytes())
    EXPECT_FALSE(byte.framing_error) << "at " << sim::ps_to_seconds(byte.time) << " s";
  // Nothing but whole result lines, each of them right.
  std::string expected_text;
  for (size_t i = 0; i < expected_lines; ++i) expected_text += "1.0000000 MHz\r\n";
  EXPECT_EQ(counter.serial().received(), expected_text);
}

TEST_F(F1CounterTest, ClockChangesWaitForTheBytesOnTheWire) {
  // With 1 ms windows and only display line 2 to write (function 1) results
  // come faster than 115200 baud carries their lines: the transmit ring stays
  // full, so every clock change finds bytes still to send.
  sim::Instrument& counter = power_on(with_signal(1e6), ".1A");
  press_keys("A");
  ASSERT_TRUE(run_until_lines(10, 2 * kSecond));
  const Picoseconds ring_full = counter.now();
  for (const char* mode : {".1Z", ".3Z", ".2Z", ".1Z", ".4Z"}) {
    counter.serial().send(mode);
    counter.run_for(50 * kMillisecond);
  }
  const Picoseconds measuring = measuring_start(*clocks_);
  const std::vector<std::string> expected_steps{"N-2", "N+1", "N-2", "N+1", "N", "N-2", "N+1"};
  EXPECT_EQ(steps_since(*clocks_, measuring), expected_steps);
  // Each change leaves the PLL for HSI16 a moment; the wire was busy up to then.
  const std::vector<sim::ReceivedByte>& bytes = counter.serial().received_bytes();
  for (const ClockChange& change : clocks_->changes()) {
    if (change.at <= ring_full || change.hz != 16e6) continue;
    EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(),
                            [&](const sim::ReceivedByte& b) {
                              return b.time <= change.at && b.time + kMillisecond > change.at;
                            }))
        << "no byte just before the change at " << sim::ps_to_seconds(change.at) << " s";
  }
  EXPECT_EQ(counter.serial().framing_errors(), 0u);
  const std::vector<std::string> lines = counter.serial().lines();
  EXPECT_GE(lines.size(), 150u);
  // A 1 ms window resolves about one tick in 166667.
  for (const std::string& line : lines)
    EXPECT_TRUE(shows(line, Quantity::Frequency, 1e6, 1.0 / (1e-3 * kClockLow)));
}

struct FrequencyStep {
  double hz;
  const char* line;
  const char* step;
};

TEST_F(F1CounterTest, AutomaticModeFollowsFrequencyStepsWithReadableLines) {
  sim::Instrument& counter = power_on(with_signal(1e6), ".200A");
  const FrequencyStep steps[] = {
      {3e6, "3.0000000 MHz", "N-2"}, {1e6, "1.0000000 MHz", "N+1"}, {3e6, "3.0000000 MHz", "N-2"}};
  ASSERT_TRUE(run_until_lines(2, 2 * kSecond));
  for (const FrequencyStep& step : steps) {
    counter.f1_input().set_signal(sim::F1Signal{step.hz});
    // The window across the step mixes both rates and may move the clock on its
    // own; four results later the clock and the value have settled.
    ASSERT_TRUE(run_until_lines(counter.serial().lines().size() + 4, 1200 * kMillisecond));
    EXPECT_EQ(counter.serial().lines().back(), step.line);
    EXPECT_EQ(step_of(counter.clock_state().sysclk_hz), step.step) << step.line;
  }
  EXPECT_EQ(counter.serial().framing_errors(), 0u);
  for (const std::string& line : counter.serial().lines()) {
    const auto reading = read_shown_value(line);
    ASSERT_TRUE(reading && reading->quantity == Quantity::Frequency) << line;
    EXPECT_GE(reading->value, 1e6 - reading->last_digit) << line;
    EXPECT_LE(reading->value, 3e6 + reading->last_digit) << line;
  }
}

struct ChoicePhase {
  std::optional<double> hz;  // the input from now on; nullopt: off until the restart
  const char* line;          // the last result line of the phase
  const char* step;
};

TEST_F(F1CounterTest, AutomaticChoiceRunsDownTo8000HertzUntilTheNextRestart) {
  sim::Instrument& counter = power_on(with_signal(12345), ".200A.1500C");
  const ChoicePhase phases[] = {
      {12345, "12.345000 kHz", "N-2"},  // from 10000 Hz on the choice runs
      {9000, "9.0000000 kHz", "N-2"},   // and goes on down to 8000 Hz
      {7000, "7.0000000 kHz", "N+1"},   // below 8000 Hz the high clock,
      {9000, "9.0000000 kHz", "N+1"},   // which stays up to 10000 Hz
      {12345, "12.345000 kHz", "N-2"},
      {std::nullopt, "12.345000 kHz", "N-2"},  // the restart leaves the clock
      {9000, "9.0000000 kHz", "N+1"},          // but starts the choice afresh
  };
  for (const ChoicePhase& phase : phases) {
    counter.f1_input().set_signal(phase.hz ? std::optional{sim::F1Signal{*phase.hz}}
                                           : std::nullopt);
    if (phase.hz) {
      // A window across the change mixes both rates and may move the clock; the
      // third result is measured on the clock the choice settles on.
      ASSERT_TRUE(run_until_lines(counter.serial().lines().size() + 3, 1500 * kMillisecond));
    } else {
      counter.run_for(1800 * kMillisecond);  // past the 1.5 s time-out
      EXPECT_EQ(counter.display().rows(), kSignalHeaders);
    }
    EXPECT_EQ(counter.serial().lines().back(), phase.line);
    EXPECT_EQ(step_of(counter.clock_state().sysclk_hz), phase.step) << phase.line;
  }
}

}  // namespace
}  // namespace f1_system
