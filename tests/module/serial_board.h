// The counter with a serial host on USART2 (PA2/PA3) and a 24C02 on its
// two-wire bus, for the tests of the serial driver and the command interpreter:
// firmware functions called directly on the simulated controller, or the whole
// firmware from power-on. The tests look at the bytes on the wire and at the
// EEPROM's cells; the firmware is only called.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "counter_checks.h"
#include "devices/eeprom_24cxx.h"
#include "devices/serial_host.h"
#include "instrument.h"
#include "main.h"

namespace serial_test {

using sim::kMicrosecond;
using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

// Time of one 8N1 frame (ten bits) at `baud`.
inline Picoseconds frame_time(uint32_t baud) {
  return 10 * kSecond / baud;
}

class SerialBoard {
 public:
  explicit SerialBoard(sim::InstrumentConfig config = {}, uint32_t host_baud = 115200)
      : counter_(with_host_baud(config, host_baud)) {}

  sim::Instrument& counter() { return counter_; }
  sim::SerialHost& host() { return counter_.serial(); }
  sim::Eeprom24cxx& eeprom() { return counter_.eeprom(); }
  Picoseconds now() const { return counter_.now(); }

  // Controller and devices powered, no firmware thread; the core on the 170 MHz
  // HSI16 PLL with boost mode and wait states, as main sets it up.
  void power_on_for_calls() {
    counter_.power_on_without_firmware();
    call([] {
      HAL_Init();
      SystemClock_Config();
    });
  }

  // The whole firmware from power-on, run until it measures on the reference
  // with the stored baud rate applied.
  void power_on_and_start() {
    counter_.power_on();  // the firmware thread waits for the first run
    counter_.run_for(counter_checks::kStartup);
  }

  void call(const std::function<void()>& call, Picoseconds budget = kSecond) {
    counter_.call_firmware(call, budget);
  }

  // The firmware sleeps for `duration`; its interrupts run.
  void idle(Picoseconds duration) {
    try {
      counter_.call_firmware(
          [] {
            while (true) __WFI();
          },
          duration);
    } catch (const sim::SimulatedTimeExceeded&) {
    }
  }

  // Sends `text` from the host to the running firmware and lets it work for
  // the frames plus `after`.
  void send_and_run(const std::string& text, Picoseconds after = 50 * kMillisecond) {
    host().send(text);
    counter_.run_for(static_cast<Picoseconds>(text.size()) * frame_time(host().baud()) + after);
  }

  void expect_no_fault() { counter_checks::expect_no_hardware_fault(counter_); }

 private:
  static sim::InstrumentConfig with_host_baud(sim::InstrumentConfig config, uint32_t baud) {
    config.host_baud = baud;
    return config;
  }

  sim::Instrument counter_;
};

}  // namespace serial_test
