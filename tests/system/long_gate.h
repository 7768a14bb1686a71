// Long gate times, written once for both cores (the host-compiled firmware and
// the shipped image): an F2 interval longer than 2^32 ticks of the 240 MHz clock
// reads right, and a gate time at or above the time-out shows the value of a
// signal that is there, while a signal that stops still gives way to the
// "Signal" texts, after the gate time and the time-out that allows for it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "counter_checks.h"
#include "display_history.h"
#include "instrument.h"
#include "serial_lines.h"
#include "shown_value.h"

namespace long_gate {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

// Settings go out during the splash; the measuring phase takes them about 3.4 s
// after power-on.
constexpr Picoseconds kSplash = 1000 * kMillisecond;

// The 1 ms tick divides the system clock by whole MHz: on N - 2 and N + 1 it runs
// 0.4 % fast. Durations in ticks are held to 1 %.
constexpr double kTickTolerance = 0.01;

inline std::unique_ptr<sim::Instrument> powered(sim::InstrumentConfig config,
                                                const std::string& commands) {
  config.display.size = sim::DisplaySize::Size16x4;
  auto counter = std::make_unique<sim::Instrument>(config);
  counter->power_on();
  counter->run_for(kSplash);
  counter->serial().send(commands);
  return counter;
}

// ---------------------------------------------------------------- F2 past 32 bits

struct WrapCase {
  const char* name;
  std::string commands;
  Picoseconds run;  // power-on to the end of the run
  size_t lines;     // results by then
  bool on_image;    // short enough for the image core too (it runs at about 0.25x)
  friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

// Intervals of 20 s and of 19 s, the shortest whole seconds past 2^32 ticks.
inline const std::vector<WrapCase> kWrapCases = {
    {"TwentySeconds", ".20000B.24999D.4R", 66 * kSecond, 3, false},
    {"NineteenSeconds", ".18500B.24999D.4R", 25 * kSecond, 1, true},
};

template <typename Case>
std::vector<Case> image_cases(const std::vector<Case>& cases) {
  std::vector<Case> chosen;
  for (const Case& c : cases)
    if (c.on_image) chosen.push_back(c);
  return chosen;
}

// A 1 Hz square wave on F2 and the turbo bridge: 235 MHz while no F1 result moves
// the clock, so 2^32 ticks last 18.3 s. With 32-bit time stamps 20 s read 11.6 Hz.
inline void expect_one_hertz_past_32_bits(const WrapCase& c, sim::InstrumentConfig config) {
  config.turbo = sim::TurboWiring::Bridged;
  config.f2 = sim::F2Signal{1.0};
  const auto counter = powered(config, c.commands);
  counter->run_to(c.run);
  EXPECT_EQ(counter->clock_state().sysclk_hz, 235e6);
  const auto lines = sim::serial_lines(counter->serial().received_bytes());
  ASSERT_EQ(lines.size(), c.lines);
  for (const sim::SerialLine& line : lines)
    EXPECT_EQ(line.text, "1.0000000 Hz ") << "at " << sim::ps_to_seconds(line.time) << " s";
  EXPECT_EQ(display_history::rows_at(counter->display(), counter->now())[3], " 1.0000000 Hz   ");
  counter_checks::expect_no_hardware_fault(*counter);
}

// ---------------------------------------------------------------- gate above time-out

enum class Input { F1, F2 };

struct GateCase {
  const char* name;
  Input input;
  double hz;
  std::string commands;
  Picoseconds gate;
  Picoseconds waits;  // from the last result to the "Signal" texts, in ticks
  std::string line;   // each result line sent
  bool on_image;      // short enough for the image core too
  friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

// The default time-out of 5000 ms. From half of it on the wait grows: twice the
// gate time, and from the time-out on gate time plus time-out.
inline const std::vector<GateCase> kGateCases = {
    {"F1AboveTheTimeout", Input::F1, 1000.0, ".6000A", 6000 * kMillisecond, 11000 * kMillisecond,
     "1.0000000 kHz", true},
    {"F2AboveTheTimeout", Input::F2, 1.0, ".6000B.4R", 6000 * kMillisecond, 11000 * kMillisecond,
     "1.0000000 Hz ", true},
    {"F1AtTheTimeout", Input::F1, 1e6, ".5000A", 5000 * kMillisecond, 10000 * kMillisecond,
     "1.0000000 MHz", false},
    // Edges 2.5 s apart end a measurement at 5 s, with the time-out alone just too late.
    {"F1AboveHalfTheTimeout", Input::F1, 0.4, ".3000A", 3000 * kMillisecond, 6000 * kMillisecond,
     "400.00000 mHz", false},
    {"F2AboveHalfTheTimeout", Input::F2, 0.4, ".2900B.4R", 2900 * kMillisecond, 5800 * kMillisecond,
     "400.00000 mHz", false},
    // Below half the time-out the stored time-out is the wait, as it always was.
    {"F2BelowHalfTheTimeout", Input::F2, 1.0, ".1900B.4R", 1900 * kMillisecond, 5000 * kMillisecond,
     "1.0000000 Hz ", false},
};

// What the counter shows while it waits for the input of `c`: rows 1 and 2 for
// F1, row 4 for F2.
inline bool shows_absence(const GateCase& c, const sim::ScreenRows& rows) {
  if (c.input == Input::F1) return rows[0] == "   Signal F1?   " && rows[1] == "   Signal P1?   ";
  return rows[3] == "    Signal?     ";
}

inline bool shows_value(const GateCase& c, const sim::ScreenRows& rows) {
  return c.input == Input::F1 ? sim::read_shown_value(rows[0]).has_value()
                              : sim::read_shown_value(rows[3]).has_value();
}

inline Picoseconds ticks_at_most(Picoseconds ticks) {
  return static_cast<Picoseconds>(static_cast<double>(ticks) * (1.0 + kTickTolerance));
}

inline void expect_near_ticks(Picoseconds measured, Picoseconds ticks, const char* what) {
  EXPECT_GE(static_cast<double>(measured), static_cast<double>(ticks) * (1.0 - kTickTolerance))
      << what << ": " << sim::ps_to_seconds(measured) << " s";
  EXPECT_LE(measured, ticks_at_most(ticks)) << what << ": " << sim::ps_to_seconds(measured) << " s";
}

// Two results with the signal there and never the "Signal" texts after the first;
// then the signal stops, no further result comes and the texts appear once the
// measurement has waited for its last gate time and the time-out that allows for it.
inline void expect_value_then_absence(const GateCase& c, sim::InstrumentConfig config) {
  if (c.input == Input::F1)
    config.f1 = sim::F1Signal{c.hz};
  else
    config.f2 = sim::F2Signal{c.hz};
  const auto counter = powered(config, c.commands);
  const Picoseconds period = sim::seconds_to_ps(1.0 / c.hz);
  ASSERT_TRUE(counter->run_until([&] { return counter->serial().lines().size() >= 2; },
                                 4 * kSecond + 3 * (c.gate + period)))
      << "no value with the signal there";
  auto lines = sim::serial_lines(counter->serial().received_bytes());
  for (const auto& snapshot : counter->display().history()) {
    if (snapshot.time < lines[0].time) continue;
    EXPECT_FALSE(shows_absence(c, snapshot.rows))
        << "taken for no signal at " << sim::ps_to_seconds(snapshot.time) << " s";
  }
  EXPECT_TRUE(shows_value(c, counter->display().rows()));

  const Picoseconds last_result = lines.back().time;
  if (c.input == Input::F1)
    counter->f1_input().set_signal(std::nullopt);
  else
    counter->f2_input().set_signal(std::nullopt);
  counter->run_to(last_result + ticks_at_most(c.waits) + 100 * kMillisecond);
  lines = sim::serial_lines(counter->serial().received_bytes());
  EXPECT_EQ(lines.back().time, last_result) << "a result without a signal";
  std::optional<Picoseconds> absent;
  for (const auto& snapshot : counter->display().history()) {
    if (snapshot.time > last_result && shows_absence(c, snapshot.rows)) {
      absent = snapshot.time;
      break;
    }
  }
  ASSERT_TRUE(absent) << "a signal that stopped still reads as there";
  expect_near_ticks(*absent - last_result, c.waits, "the wait for the stopped signal");
  EXPECT_TRUE(shows_absence(c, counter->display().rows()));
  for (const sim::SerialLine& line : lines) EXPECT_EQ(line.text, c.line);
  counter_checks::expect_no_hardware_fault(*counter);
}

}  // namespace long_gate
