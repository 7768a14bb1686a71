// The counter measuring a signal on F1, from power-on, observed from outside:
// the display and its history, the PLL multiplier the system clock runs on,
// and the hardware log, which must stay free of faults in every run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock_history.h"
#include "counter_checks.h"
#include "display_history.h"
#include "f1_readings.h"
#include "instrument.h"

namespace f1_system {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

// Settings sent during the splash wait in the receive ring and take effect as
// soon as the measuring phase serves the port, about 3.4 s after power-on.
constexpr Picoseconds kSplashTime = 1000 * kMillisecond;
using counter_checks::kStartup;

// The PLL clocks of a 10 MHz reference (M 3): N - 2, N and N + 1 around 170 MHz.
constexpr double kClockLow = 10e6 * 100 / 3 / 2;
constexpr double kClockMid = 10e6 * 102 / 3 / 2;
constexpr double kClockHigh = 10e6 * 103 / 3 / 2;

// What function 0 shows: the restart's headers, and a 1 MHz input at 8 digits.
inline const sim::ScreenRows kSignalHeaders{"   Signal F1?   ", "   Signal P1?   "};
inline const sim::ScreenRows kOneMegahertz{" 1.0000000 MHz  ", " 1.0000000 us   "};

using display_history::rows_at;
using display_history::shown_at;

// A system clock by its multiplier: "N-2", "N" or "N+1", else its frequency.
inline std::string step_of(double hz) {
  if (std::abs(hz - kClockLow) < 1.0) return "N-2";
  if (std::abs(hz - kClockMid) < 1.0) return "N";
  if (std::abs(hz - kClockHigh) < 1.0) return "N+1";
  return std::to_string(hz) + " Hz";
}

// The multipliers the clock moves to from `since` on, in order, without repeats
// and without the HSI16 the PLL runs on for a moment while its multiplier changes.
inline std::vector<std::string> steps_since(const ClockHistory& history, Picoseconds since) {
  std::vector<std::string> steps;
  for (double hz : history.sequence_since(since)) {
    if (hz != 16e6 && (steps.empty() || steps.back() != step_of(hz))) steps.push_back(step_of(hz));
  }
  return steps;
}

// When measuring began: the set-up puts the clock on N - 2 for the first time.
inline Picoseconds measuring_start(const ClockHistory& history) {
  for (const ClockChange& change : history.changes()) {
    if (step_of(change.hz) == "N-2") return change.at;
  }
  ADD_FAILURE() << "the clock never ran on N - 2";
  return sim::kNever;
}

// The multiplier of the system clock at `t`: the last change at or before it.
inline std::string step_at(const ClockHistory& history, Picoseconds t) {
  double hz = 0.0;
  for (const ClockChange& change : history.changes()) {
    if (change.at > t) break;
    hz = change.hz;
  }
  return step_of(hz);
}

// One counter per test, powered on with settings sent over the serial port, its
// clock recorded from power-on; every test ends with a look at the hardware log.
class F1CounterTest : public ::testing::Test {
 protected:
  static sim::InstrumentConfig with_signal(double hz) {
    sim::InstrumentConfig config;
    config.f1 = sim::F1Signal{hz};
    return config;
  }

  // Powers on, sends `commands` during the splash and runs to the measuring phase.
  sim::Instrument& power_on(const sim::InstrumentConfig& config, std::string_view commands = "") {
    clocks_.reset();
    counter_ = std::make_unique<sim::Instrument>(config);
    clocks_ = std::make_unique<ClockHistory>(*counter_);
    counter_->power_on();
    counter_->run_for(kSplashTime);
    counter_->serial().send(commands);
    counter_->run_for(kStartup - kSplashTime);
    return *counter_;
  }

  void press_keys(std::string_view letters) { counter_checks::press_keys(*counter_, letters); }

  // Runs until `count` result lines have arrived in all (or `limit` has passed).
  bool run_until_lines(size_t count, Picoseconds limit) {
    return counter_->run_until([&] { return counter_->serial().lines().size() >= count; }, limit);
  }

  void TearDown() override {
    if (counter_) counter_checks::expect_no_hardware_fault(*counter_);
  }

  std::unique_ptr<sim::Instrument> counter_;
  std::unique_ptr<ClockHistory> clocks_;  // listens to counter_, so goes first
};

}  // namespace f1_system
