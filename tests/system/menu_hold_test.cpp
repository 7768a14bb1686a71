// Holding a key in a number editor: the value steps on every auto-repeat, by 1
// for the first 18 events and then by the editor's larger steps from the 19th,
// 39th and 59th event on, until it stops at the end of the range.
#include <cstdlib>
#include <string>
#include <vector>

#include "display_history.h"
#include "menu_counter.h"
#include "menu_screens.h"

namespace menu_system {
namespace {

struct HoldCase {
  const char* name;
  std::string commands;
  std::string path;
  char key;
  Picoseconds hold;
  long start;
  long end;
  std::vector<long> steps;  // from the 1st, 19th, 39th and 59th event on
  const char* setting;      // follows each step (none: only the display)
};

void PrintTo(const HoldCase& c, std::ostream* os) {
  *os << c.name;
}

// The values one hold shows, event by event, from `start` to `end`.
std::vector<long> expected_values(const HoldCase& c) {
  std::vector<long> values{c.start};
  const long direction = c.end > c.start ? 1 : -1;
  for (long event = 1; values.back() != c.end; ++event) {
    const size_t size = event < 19 ? 0 : event < 39 ? 1 : event < 59 ? 2 : 3;
    const long next = values.back() + direction * c.steps[size];
    values.push_back(direction > 0 ? std::min(next, c.end) : std::max(next, c.end));
  }
  return values;
}

// The number on line 2, e.g. « intern:   2218» or «  100».
long number_in(const std::string& row) {
  const size_t digit = row.find_first_of("-0123456789");
  return digit == std::string::npos ? -1 : std::strtol(row.c_str() + digit, nullptr, 10);
}

const std::vector<HoldCase> kHolds = {
    {"LedUpTo10000",
     ".1L",
     path(kGeneral, 1),
     'A',
     15 * kSecond,
     1,
     10000,
     {1, 10, 100, 100},
     "led_ein_zeit"},
    {"ContrastDownTo0",
     ".100K",
     path(kGeneral, 7),
     'B',
     5 * kSecond,
     100,
     0,
     {1, 5, 5, 5},
     nullptr},
    {"OffsetUpTo500000",
     "",
     path(kGeneral, 4),
     'A',
     180 * kSecond,
     0,
     500000,
     {1, 10, 100, 300},
     "Fintern_offset"},
};

class HoldAcceleration : public MenuCounterTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldAcceleration, StepsGrowAtThe19th39thAnd59thEvent) {
  const HoldCase& c = GetParam();
  power_on({c.commands});
  press_keys(c.path);
  const Picoseconds pressed = counter_->now();
  hold(c.key, c.hold);

  // The values as they settled, from the fresh press on.
  std::vector<long> shown;
  std::vector<Picoseconds> times;
  for (const auto& snapshot :
       display_history::settled_screens(counter_->display(), counter_->now())) {
    if (snapshot.time < pressed) continue;
    const long value = number_in(snapshot.rows[1]);
    if (shown.empty() || shown.back() != value) {
      shown.push_back(value);
      times.push_back(snapshot.time);
    }
  }
  const std::vector<long> expected = expected_values(c);
  EXPECT_EQ(shown, std::vector<long>(expected.begin() + 1, expected.end()));
  // Event n comes 700 + (n - 2) x 100 ms after the fresh press (event 1), in
  // ticks timed for 170 MHz; without an F1 signal the core runs on N - 2.
  const double tick_ms = 170e6 / counter_->clock_state().sysclk_hz;
  for (size_t event : {2, 19, 39, 59}) {
    if (event > times.size()) break;
    const double ms = sim::ps_to_seconds(times[event - 1] - times[0]) * 1e3;
    EXPECT_NEAR(ms, (700 + (event - 2) * 100.0) * tick_ms, 10.0) << "event " << event;
  }
  if (c.setting != nullptr)
    EXPECT_EQ(ram(c.setting), slot_bits(c.end, setting_named(c.setting).slot->width));
}

INSTANTIATE_TEST_SUITE_P(Menu, HoldAcceleration, ::testing::ValuesIn(kHolds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace menu_system
