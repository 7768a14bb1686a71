// The firmware's typed EEPROM accesses taken past the bus leave the firmware
// and the part as the bit-banged bus does: the same settings in RAM, the same
// cells and the same write cycles, page by page, for a first start, a load, a
// part that is absent, one that holds the clock low and one whose writes fail;
// and no line of the bus moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quarlo_G431.h"
#include "damaged_images.h"
#include "instrument.h"
#include "main.h"
#include "parameter_table.h"

namespace {

using parameter_table::Bytes;
using sim::Eeprom24cxx;
using sim::Eeprom24cxxFaults;

constexpr size_t kSize = 256;  // a 24C02

// The part after a first start with every setting at its other valid value.
Bytes changed_image() {
  Bytes image = parameter_table::default_image(kSize);
  for (const auto& setting : parameter_table::settings()) {
    if (!setting.slot) continue;
    std::copy(setting.changed.begin(), setting.changed.end(),
              image.begin() + setting.slot->address);
  }
  return image;
}

struct Cycle {
  std::vector<sim::EepromWrittenByte> bytes;
  bool took_effect;
  friend bool operator==(const Cycle&, const Cycle&) = default;
};

struct Outcome {
  std::vector<uint64_t> ram;  // every setting kept in RAM, in the table's order
  std::vector<uint8_t> cells;
  std::vector<Cycle> cycles;
  int bus_edges = 0;  // level changes on SDA and SCL
};

struct LoadCase {
  std::string name;
  Bytes image;
  Eeprom24cxxFaults faults;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

Outcome load_settings(const LoadCase& c, bool past_the_bus) {
  sim::InstrumentConfig config;
  config.eeprom.faults = c.faults;
  config.eeprom_past_the_bus = past_the_bus;
  sim::Instrument counter(config);
  counter.eeprom().write_contents(0, c.image);
  counter.power_on_without_firmware();
  Outcome outcome;
  counter.controller().gpiob().add_listener(
      (1u << Eeprom24cxx::kSdaPin) | (1u << Eeprom24cxx::kSclPin),
      [&outcome](int, bool) { ++outcome.bus_edges; });
  counter.call_firmware(
      [] {
        HAL_Init();
        SystemClock_Config();
        lade_einstellungen();
      },
      sim::kSecond);
  for (const auto& setting : parameter_table::settings())
    if (setting.ram != nullptr) outcome.ram.push_back(setting.ram());
  outcome.cells = counter.eeprom().contents();
  for (const auto& cycle : counter.eeprom().write_cycles())
    outcome.cycles.push_back({cycle.bytes, cycle.took_effect});
  return outcome;
}

class SettingsPastTheBus : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsPastTheBus, LoadAndStoreAsOverTheBus) {
  const Outcome bus = load_settings(GetParam(), false);
  const Outcome past = load_settings(GetParam(), true);
  EXPECT_EQ(past.ram, bus.ram);
  EXPECT_EQ(past.cells, bus.cells);
  EXPECT_EQ(past.cycles, bus.cycles);
  EXPECT_GT(bus.bus_edges, 0);
  EXPECT_EQ(past.bus_edges, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SettingsPastTheBus,
    ::testing::Values(
        LoadCase{"FirstStart", Bytes(kSize, 0xFF), {}},
        LoadCase{"ChangedSettings", changed_image(), {}},
        LoadCase{"MarkerOverRandomBytes", parameter_table::random_images(kSize, 1, 7)[0].bytes, {}},
        LoadCase{"Absent", changed_image(), {.absent = true}},
        LoadCase{"ClockHeldLow", changed_image(), {.scl_held_low = true}},
        LoadCase{"FirstStartWithFailingWrites", Bytes(kSize, 0xFF), {.writes_fail = true}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
