// After a change of the reference (the external one plugged in or pulled, the
// internal one back after a loss) the counter searches, shows the reference for
// 1 s and measures again: the first closed window is only the start point and
// the first value follows one full window later, at whatever instant the change
// came. A strobe that fired while the time base was being set up again must not
// leave the measurement waiting for its timeout.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "counter_checks.h"
#include "f1_readings.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

enum class Change { PlugIn, Pull, InternalBack };

struct ChangeCase {
  Change change;
  Picoseconds at;
};

std::string name_of(const ChangeCase& c) {
  const char* kind = c.change == Change::PlugIn ? "PlugIn"
                     : c.change == Change::Pull ? "Pull"
                                                : "InternalBack";
  return std::string(kind) + "At" + std::to_string(c.at / kMillisecond) + "ms";
}

// Makes the change at `c.at` (or starts it there); when it took effect.
Picoseconds make_change(sim::Instrument& counter, const ChangeCase& c) {
  const sim::ReferenceSource reference{10e6, 0.0};
  counter.run_to(c.at);
  switch (c.change) {
    case Change::PlugIn:
      counter.references().set_external(reference);
      break;
    case Change::Pull:
      counter.references().set_external(std::nullopt);
      break;
    case Change::InternalBack:
      // The internal reference stops for a while, the counter searches, then it runs again.
      counter.references().set_internal(std::nullopt);
      counter.run_for(300 * kMillisecond);
      counter.references().set_internal(reference);
      break;
  }
  return counter.now();
}

class ReferenceChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ReferenceChange, TheFirstValueFollowsOneWindowAfterTheReferenceScreen) {
  const ChangeCase& c = GetParam();
  const sim::ReferenceSource reference{10e6, 0.0};
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6, 0.0, 0.0};
  if (c.change == Change::Pull) config.external_reference = reference;
  sim::Instrument counter(config);
  counter.power_on();
  const Picoseconds changed = make_change(counter, c);
  counter.run_for(3 * kSecond);
  const auto lines = f1_system::serial_lines(counter.serial().received_bytes());
  const auto first = std::find_if(lines.begin(), lines.end(),
                                  [&](const auto& line) { return line.time > changed; });
  ASSERT_NE(first, lines.end()) << "no value within 3 s of the change";
  // The reference screen (1 s), the start point, one window of 1 s.
  EXPECT_GT(first->time - changed, 1900 * kMillisecond);
  EXPECT_LT(first->time - changed, 2300 * kMillisecond);
  EXPECT_TRUE(f1_system::shows(first->text, sim::Quantity::Frequency, 1e6)) << first->text;
  counter_checks::expect_no_hardware_fault(counter);
}

// F2 likewise: the change drops an F2 measurement not yet handed over, and the
// next one starts from a start point on the new time base. Channel 4 sends each
// F2 value.
TEST_P(ReferenceChange, F2ReadsAgainOnTheNewTimeBaseAndNeverWrong) {
  const ChangeCase& c = GetParam();
  const sim::ReferenceSource reference{10e6, 0.0};
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6, 0.0, 0.0};
  config.f2 = sim::F2Signal{1000.0, 0.0, 0.0};
  if (c.change == Change::Pull) config.external_reference = reference;
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(1000 * kMillisecond);
  counter.serial().send(".4R");
  const Picoseconds changed = make_change(counter, c);
  counter.run_for(4 * kSecond);
  const auto lines = f1_system::serial_lines(counter.serial().received_bytes());
  ASSERT_FALSE(lines.empty());
  // Edge to edge over 666 ms: one tick of the clock is 1e-8 of it.
  for (const auto& line : lines)
    EXPECT_TRUE(f1_system::shows(line.text, sim::Quantity::Frequency, 1000.0, 1e-8))
        << sim::ps_to_seconds(line.time);
  const auto first = std::find_if(lines.begin(), lines.end(),
                                  [&](const auto& line) { return line.time > changed; });
  ASSERT_NE(first, lines.end()) << "no F2 value within 4 s of the change";
  // The reference screen (1 s), the start point, one measuring time of 666 ms.
  EXPECT_GT(first->time - changed, 1600 * kMillisecond);
  EXPECT_LT(first->time - changed, 2100 * kMillisecond);
  counter_checks::expect_no_hardware_fault(counter);
}

std::vector<ChangeCase> change_cases() {
  std::vector<ChangeCase> cases;
  for (const Change change : {Change::PlugIn, Change::Pull, Change::InternalBack}) {
    for (Picoseconds ms = 6000; ms <= 7300; ms += 185) cases.push_back({change, ms * kMillisecond});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Times, ReferenceChange, ::testing::ValuesIn(change_cases()),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
