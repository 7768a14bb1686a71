// The virtual counter: the simulated controller, the devices of the board and
// the firmware, assembled once. Tests, benchmarks and the virtual instrument
// program all use this one object: configure, power on, run for a stretch of
// simulated time or until a condition holds, change signals between runs, and
// look at what a user (or a test) can observe.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "devices/eeprom_24cxx.h"
#include "devices/f1_input.h"
#include "devices/f2_input.h"
#include "devices/hd44780.h"
#include "devices/keypad.h"
#include "devices/led_monitor.h"
#include "devices/reference_oscillators.h"
#include "devices/serial_host.h"
#include "devices/turbo_bridge.h"
#include "firmware_core.h"
#include "stm32g431.h"

namespace sim {

struct InstrumentConfig {
  std::optional<ReferenceSource> internal_reference = ReferenceSource{};
  std::optional<ReferenceSource> external_reference;
  std::optional<F1Signal> f1;  // the signal on input F1, or none
  // Input F2: a GPS receiver's 1-PPS output, else a square wave, else nothing.
  std::optional<PpsConfig> pps;
  std::optional<F2Signal> f2;
  double hsi16_error_ppm = 0.0;
  TurboWiring turbo = TurboWiring::Open;
  Hd44780Config display;  // the module fitted (size), or none (present = false)
  KeypadConfig keypad;
  Eeprom24cxxConfig eeprom;  // a 24C02 by default; faults.absent = no EEPROM fitted
  // The firmware's typed EEPROM accesses go straight to the part's cells, not
  // over the bit-banged bus (host-compiled firmware only): for harnesses that
  // run the firmware's logic many times. The part answers, fails and records
  // its write cycles as on the bus, but is never busy.
  bool eeprom_past_the_bus = false;
  // The firmware's delay_us waits as a busy loop of the core, without polling
  // TIM4 (host-compiled firmware only): for the same harnesses. Each wait lasts
  // exactly as long as asked, interrupts are taken during it.
  bool delays_past_the_timer = false;
  uint32_t host_baud = SerialHost::kDefaultBaud;  // the serial host's own rate
  uint64_t seed = 1;
  ControllerConfig controller;
  std::chrono::milliseconds watchdog_limit{10000};
  // The histories of the display, the EEPROM's write cycles, the LEDs and the
  // hardware log's notes keep at least this many of their latest entries, and
  // their counts whole; long runs set it so that the host's memory stays flat.
  // Unbounded by default.
  size_t history_limit = kUnbounded;
  // The ARM image to run on the emulated Cortex-M4 instead of the firmware
  // compiled for the host (empty: the host-compiled firmware), and how that
  // core runs it (its skips are those of `controller.skips`).
  std::filesystem::path image;
  ImageCoreConfig image_core;
};

// What the report of a run shows about the clock.
struct ClockState {
  double sysclk_hz = 0.0;
  const char* source = "hsi16";  // hsi16, pll-hsi16, pll-hse, hse
  uint32_t pll_m = 0;
  uint32_t pll_n = 0;  // 0 when the PLL is off
  uint32_t flash_latency = 0;
};

class Instrument {
 public:
  explicit Instrument(InstrumentConfig config = {});
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  void power_on();
  // The supply cut at now(): the firmware stops where it is, and an EEPROM
  // write cycle under way is torn (its page partly old, partly new).
  void power_off();
  bool powered() const { return core_->running(); }
  // The emulated core running the image, or null for the host-compiled firmware.
  ImageCore* image_core() { return core_->image(); }
  // Runs until simulated time reaches `t` (not at all if it has). A run ends at
  // the first instruction or board call at or past `t`: now() may lie beyond.
  void run_to(Picoseconds t);
  // Runs on for `duration` from where the last run was asked to end, so that
  // runs in many steps end where one run of their sum ends.
  void run_for(Picoseconds duration);
  // Runs in steps until `condition` holds or `limit` has passed; true if it held.
  bool run_until(const std::function<bool()>& condition, Picoseconds limit,
                 Picoseconds step = kMillisecond);

  // For tests that call firmware functions directly, without main: power-on of
  // the models and the firmware's RAM, no firmware thread. The call runs inline
  // in this thread and throws SimulatedTimeExceeded past its budget.
  void power_on_without_firmware();
  void call_firmware(const std::function<void()>& call, Picoseconds budget);

  Picoseconds now() const { return controller_.now(); }
  Stm32g431& controller() { return controller_; }
  ReferenceOscillators& references() { return references_; }
  TurboBridge& turbo() { return turbo_; }
  F1InputStage& f1_input() { return f1_input_; }
  F2Input& f2_input() { return f2_input_; }
  Hd44780& display() { return display_; }
  Keypad& keypad() { return keypad_; }
  Eeprom24cxx& eeprom() { return eeprom_; }
  SerialHost& serial() { return serial_; }
  LedMonitor& led_measurement() { return led_pb4_; }  // PB4
  LedMonitor& led_pps() { return led_pf1_; }          // PF1
  const InstrumentConfig& config() const { return config_; }
  // Told of each key code the firmware takes from its key decoder ('A'-'D', 'a',
  // 'b', 'X'), in the firmware's thread; the time is now().
  void on_key_taken(Stm32g431::KeyListener listener) {
    controller_.on_key_taken(std::move(listener));
  }
  // Each value text the firmware hands to display row 1, 2 or 4, on both kinds
  // of core, in the firmware's thread; the time is now().
  void on_value_shown(Stm32g431::ValueListener listener) {
    controller_.on_value_shown(std::move(listener));
  }
  // Each text the firmware's measurements hand to the serial line (the image
  // core tells the replies to commands too), in the firmware's thread.
  void on_text_sent(Stm32g431::SentListener listener) {
    controller_.on_text_sent(std::move(listener));
  }

  ClockState clock_state();
  SkipCounts skip_counts() const { return core_->skip_counts(); }
  const std::vector<HardwareRecord>& hardware_faults() { return controller_.log().faults(); }
  // The notes kept (with a history limit, at least the latest), and all taken.
  const std::vector<HardwareRecord>& notes() { return controller_.log().notes(); }
  uint64_t notes_taken() { return controller_.log().notes_taken(); }

 private:
  InstrumentConfig config_;
  Stm32g431 controller_;
  ReferenceOscillators references_;
  TurboBridge turbo_;
  F1InputStage f1_input_;
  F2Input f2_input_;
  Hd44780 display_;
  Keypad keypad_;
  Eeprom24cxx eeprom_;
  SerialHost serial_;
  LedMonitor led_pb4_;
  LedMonitor led_pf1_;
  std::unique_ptr<FirmwareCore> core_;
  HostFirmwareCore* host_core_ = nullptr;  // core_, when it is the host-compiled firmware
  Picoseconds asked_end_ = 0;              // where the last run was asked to end
};

}  // namespace sim
