// A setting changed over the serial port survives a power cycle, as the
// EEPROM keeps it; with no EEPROM fitted the counter answers with its defaults.
#include <gtest/gtest.h>

#include <string>

#include "counter_checks.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;

using counter_checks::kStartup;

std::string ask(sim::Instrument& counter, const std::string& command) {
  counter.serial().take_received();
  counter.serial().send(command);
  // An absent EEPROM makes every store wait for its acknowledge polling to run out.
  counter.run_for(100 * kMillisecond);
  return counter.serial().take_received();
}

TEST(SettingsPersistence, GateTimeSetOverSerialSurvivesAPowerCycle) {
  sim::Instrument counter;
  counter.power_on();
  counter.run_for(kStartup);
  EXPECT_EQ(ask(counter, ".A"), "A1000\r\n");
  ask(counter, ".2500A");
  counter.run_for(10 * kMillisecond);  // the EEPROM's write cycle
  counter.power_off();

  counter.power_on();
  counter.run_for(kStartup);
  EXPECT_EQ(ask(counter, ".A"), "A2500\r\n");
  counter_checks::expect_no_hardware_fault(counter);
}

TEST(SettingsPersistence, WithoutEepromTheDefaultsAnswerAfterEveryStart) {
  sim::InstrumentConfig config;
  config.eeprom.faults.absent = true;
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(2 * kStartup);  // storing the defaults into nothing takes its time
  ask(counter, ".2500A");
  EXPECT_EQ(ask(counter, ".A"), "A2500\r\n") << "the setting holds in RAM";
  counter.power_off();
  counter.power_on();
  counter.run_for(2 * kStartup);
  EXPECT_EQ(ask(counter, ".A"), "A1000\r\n");
}

}  // namespace
