// The counter with a 24Cxx EEPROM on its two-wire bus (PB6/PB7), for the tests
// of the EEPROM access and the parameter layout: firmware functions called
// directly on the simulated controller, or the whole firmware from power-on.
// What the tests look at is the EEPROM's cells, its write cycles and the bus
// lines; the firmware is only called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/eeprom_24cxx.h"
#include "instrument.h"
#include "main.h"

namespace eeprom_test {

using Bytes = std::vector<uint8_t>;

class EepromBoard {
 public:
  explicit EepromBoard(sim::Eeprom24cxxConfig config = {}, sim::InstrumentConfig instrument = {})
      : counter_(with_eeprom(instrument, config)), eeprom_(counter_.eeprom()) {
    counter_.controller().gpiob().add_listener([this](int pin, bool) {
      if (pin == sim::Eeprom24cxx::kSdaPin || pin == sim::Eeprom24cxx::kSclPin) ++line_changes_;
    });
  }

  sim::Instrument& counter() { return counter_; }
  sim::Eeprom24cxx& eeprom() { return eeprom_; }
  const sim::Eeprom24cxx& eeprom() const { return eeprom_; }

  // Controller, devices and firmware RAM powered, no firmware thread; the core
  // on the 170 MHz PLL as main sets it up, so the bus delays are 1 us.
  void power_on_for_calls() {
    counter_.power_on_without_firmware();
    run([] {
      HAL_Init();
      SystemClock_Config();
    });
  }

  // The whole firmware from power-on for `duration` of simulated time.
  void power_on_and_run(sim::Picoseconds duration) {
    counter_.power_on();  // the firmware thread waits for the first run
    counter_.run_for(duration);
  }

  void run(const std::function<void()>& call, sim::Picoseconds budget = kBudget) {
    counter_.call_firmware(call, budget);
  }

  // Runs a firmware call that returns a status and hands that back.
  uint8_t status_of(const std::function<uint8_t()>& call, sim::Picoseconds budget = kBudget) {
    uint8_t status = 0xEE;
    counter_.call_firmware([&] { status = call(); }, budget);
    return status;
  }

  Bytes cells(size_t address, size_t count) const {
    const auto& all = eeprom_.contents();
    return Bytes(all.begin() + address, all.begin() + address + count);
  }
  void set_cells(size_t address, const Bytes& bytes) { eeprom_.write_contents(address, bytes); }

  // The hardware faults recorded so far, one line each.
  std::string faults() {
    std::string text;
    for (const auto& f : counter_.hardware_faults()) text += f.code + " " + f.detail + "\n";
    return text;
  }

  // Level changes of SDA or SCL since the board was built.
  uint32_t line_changes() const { return line_changes_; }

 private:
  static constexpr sim::Picoseconds kBudget = 200 * sim::kMillisecond;

  static sim::InstrumentConfig with_eeprom(sim::InstrumentConfig instrument,
                                           const sim::Eeprom24cxxConfig& eeprom) {
    instrument.eeprom = eeprom;
    return instrument;
  }

  uint32_t line_changes_ = 0;  // before counter_: the port's listener must not outlive it
  sim::Instrument counter_;
  sim::Eeprom24cxx& eeprom_;
};

}  // namespace eeprom_test
