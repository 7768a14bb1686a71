// The virtual board with the firmware functions called by the test itself, in
// its own thread: the start-up clock as main sets it up (170 MHz from the HSI16
// PLL), then the 1 ms tick and the display driver in the order of the start-up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "G431_Bedienung.h"
#include "G431_gpio_timer.h"
#include "G431_lcd.h"
#include "counter_checks.h"
#include "instrument.h"
#include "main.h"

namespace modul {

using sim::kMicrosecond;
using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

struct KeyCode {
  Picoseconds time;
  char code;
};

inline sim::InstrumentConfig with_display(sim::DisplaySize size, bool present = true) {
  sim::InstrumentConfig config;
  config.display.size = size;
  config.display.present = present;
  return config;
}

class InlineCounter {
 public:
  explicit InlineCounter(sim::InstrumentConfig config = {}) : board_(config) {
    board_.power_on_without_firmware();
  }

  sim::Instrument& board() { return board_; }
  Picoseconds now() const { return board_.now(); }

  // Runs `call` on the simulated controller; a call that needs more simulated time
  // than `budget` fails the test with sim::SimulatedTimeExceeded.
  void call(const std::function<void()>& call, Picoseconds budget = kSecond) {
    board_.call_firmware(call, budget);
  }

  void start_clock() {
    call([] {
      HAL_Init();
      SystemClock_Config();
    });
  }
  // Clock, tick and display as the start-up brings them up.
  void start(uint8_t breite = 16) {
    start_clock();
    call([breite] {
      init_t15();
      lcd_init();
      init_zeilen_breite(breite);
    });
  }

  // Calls lese_taste after every interrupt for `duration`; `between` runs before each
  // call (nothing: the core sleeps until the next interrupt).
  std::vector<KeyCode> poll_keys(Picoseconds duration, const std::function<void()>& between = {}) {
    std::vector<KeyCode> codes;
    const Picoseconds end = now() + duration;
    call(
        [&] {
          while (board_.now() < end) {
            if (between) {
              between();
            } else {
              __WFI();
            }
            const uint8_t k = lese_taste();
            if (k != 0) codes.push_back({board_.now(), static_cast<char>(k)});
          }
        },
        duration + kSecond);
    return codes;
  }

  void expect_no_fault() { counter_checks::expect_no_hardware_fault(board_); }

 private:
  sim::Instrument board_;
};

inline std::string codes_text(const std::vector<KeyCode>& codes) {
  std::string text;
  for (const KeyCode& k : codes) text += k.code;
  return text;
}

}  // namespace modul
