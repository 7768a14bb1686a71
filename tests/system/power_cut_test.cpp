// The counter after a power cut inside an EEPROM write cycle, which the 24C02
// model tears (the page partly old, partly new): the next start must bring
// every setting up within its bounds, as the start-up makes it of what the
// EEPROM holds. Cuts in each write cycle of a first start, and in the write
// cycle of a serial command between two values whose byte mixes leave the
// setting's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counter_checks.h"
#include "instrument.h"
#include "parameter_table.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

constexpr Picoseconds kWriteCycle = 5 * kMillisecond;
constexpr Picoseconds kThroughTheLoading = 1 * kSecond;  // the start's stores included

void expect_settings_as_stored(sim::Instrument& counter) {
  const auto outside = parameter_table::first_setting_out_of_bounds();
  EXPECT_FALSE(outside) << *outside;
  const auto differs = parameter_table::first_setting_not_as_stored(counter.eeprom().contents());
  EXPECT_FALSE(differs) << *differs;
}

// Runs on in small steps until write cycle number `cycle` (from 0) has started,
// within 20 ms, then cuts the supply `fraction` of the cycle after its start.
void cut_inside_write_cycle(sim::Instrument& counter, uint64_t cycle, double fraction) {
  ASSERT_TRUE(counter.run_until([&] { return counter.eeprom().write_cycle_count() > cycle; },
                                20 * kMillisecond, 10 * sim::kMicrosecond));
  const Picoseconds start = counter.eeprom().write_cycles().back().start;
  counter.run_to(start + static_cast<Picoseconds>(fraction * kWriteCycle));
  ASSERT_TRUE(counter.eeprom().busy()) << "the cut came after the write cycle";
  counter.power_off();
}

std::vector<sim::EepromWriteCycle> first_start_cycles() {
  sim::Instrument counter;
  counter.power_on();
  counter.run_for(kThroughTheLoading);
  return counter.eeprom().write_cycles();
}

TEST(PowerCut, InAnyWriteCycleOfTheFirstStartTheNextStartEndsWithTheDefaults) {
  const auto cycles = first_start_cycles();
  ASSERT_GT(cycles.size(), 20u);
  for (size_t i = 0; i < cycles.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "cut in write cycle " << i << " of the first start, at "
                                    << cycles[i].bytes.front().address);
    sim::Instrument counter;
    counter.power_on();
    counter.run_to(cycles[i].start - 50 * sim::kMicrosecond);
    cut_inside_write_cycle(counter, i, 0.5);
    counter.power_on();
    counter.run_for(kThroughTheLoading);
    expect_settings_as_stored(counter);
    EXPECT_EQ(counter.eeprom().contents(), parameter_table::default_image(256));
    counter_checks::expect_no_hardware_fault(counter);
  }
}

struct CutCommand {
  const char* name;
  const char* setting;
  uint32_t held;  // in the slot at power-on
  std::string command;
};

void PrintTo(const CutCommand& c, std::ostream* os) {
  *os << c.name;
}

class CutSerialCommand : public ::testing::TestWithParam<CutCommand> {};

// Cut at the middle of each stretch in which the cycle has programmed some of
// its bytes and not all (1 to n - 1 of n).
TEST_P(CutSerialCommand, TheNextStartHasEverySettingWithinItsBounds) {
  const CutCommand& c = GetParam();
  const auto& table = parameter_table::settings();
  const auto setting =
      std::ranges::find_if(table, [&](const auto& s) { return s.name == std::string(c.setting); });
  ASSERT_NE(setting, table.end());
  const int width = setting->slot->width;
  for (int taken = 1; taken < width; ++taken) {
    SCOPED_TRACE(testing::Message() << taken << " of " << width << " bytes programmed");
    sim::Instrument counter;
    auto image = parameter_table::default_image(256);
    for (int i = 0; i < width; ++i) image[setting->slot->address + i] = uint8_t(c.held >> (8 * i));
    counter.eeprom().write_contents(0, image);
    counter.power_on();
    counter.run_for(counter_checks::kStartup);  // measuring: the command is taken at once
    counter.serial().send(c.command);
    cut_inside_write_cycle(counter, 0, (taken + 0.5) / (width + 1));
    const auto torn = counter.eeprom().contents();
    counter.power_on();
    counter.run_for(kThroughTheLoading);
    expect_settings_as_stored(counter);
    EXPECT_EQ(counter.eeprom().contents(), torn) << "the start-up writes nothing";
    counter_checks::expect_no_hardware_fault(counter);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CutSerialCommand,
                         ::testing::Values(CutCommand{"LedTimeUp", "led_ein_zeit", 255, ".256L"},
                                           CutCommand{"LedTimeDown", "led_ein_zeit", 256, ".255L"},
                                           CutCommand{"CalibrationTime", "abgleich_zeit_intern",
                                                      1800, ".255T"},
                                           CutCommand{"GateTime", "F1_messzeit", 24999, ".255A"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
