// Long gate times, written once for both cores (the host-compiled firmware and
// the shipped image): an F2 interval longer than 2^32 ticks of the 240 MHz clock
// reads right.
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

}  // namespace long_gate
