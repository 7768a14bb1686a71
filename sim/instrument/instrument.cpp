/*
 * Wires the simulated controller, the board's devices and one firmware core together and drives
 * them through simulated time. The constructor applies the configuration and picks the
 * host-compiled or the image core; power_on() then resets the models and the firmware's RAM before
 * it starts that core. The run functions all come down to run_to(), and asked_end_ records the
 * time asked for, not the time reached. Calling firmware functions inline is the other way to move
 * time on, and it works with the host core only.
 */
#include "instrument.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "firmware_ram.h"
#include "g431_register.h"

namespace sim {

// The controller is built before the devices because they take references to its ports and event
// queue. The core follows in the body, once everything it drives is configured.
Instrument::Instrument(InstrumentConfig config)
    : config_(config),
      controller_(config.controller),
      references_(controller_.gpiob(), controller_.oscillator_input(), controller_.events()),
      turbo_(controller_.gpioa(), config.turbo),
      f1_input_(controller_.gpioa(), controller_.gpiob(), controller_.events(), config.seed),
      f2_input_(controller_.gpioa(), controller_.events(), config.seed),
      display_(controller_.gpioa(), controller_.device_context(), config.display),
      keypad_(controller_.events(), controller_.gpioa(), config.keypad),
      eeprom_(controller_.gpiob(), controller_.device_context(), config.eeprom),
      serial_(controller_.events(), controller_.gpioa(), config.host_baud),
      led_pb4_(controller_.events(), controller_.gpiob(), 4),
      led_pf1_(controller_.events(), controller_.gpiof(), 1) {
  controller_.dac().add_listener([this](double volts) { display_.set_contrast_voltage(volts); });
  // Both this check and the next one throw before the board port is bound, so a refused
  // configuration leaves the binding as it was.
  if ((config.eeprom_past_the_bus || config.delays_past_the_timer) && !config.image.empty())
    throw std::invalid_argument(
        "shortcuts past the bus or the timer need the host-compiled firmware");
  controller_.take_delays(config.delays_past_the_timer);
  if (config.eeprom_past_the_bus) {
    controller_.take_eeprom_accesses(
        {.read = [this](uint16_t address,
                        std::span<uint8_t> bytes) { return eeprom_.read_cells(address, bytes); },
         .write =
             [this](uint16_t address, std::span<const uint8_t> bytes) {
               return eeprom_.write_cells(address, bytes);
             }});
  }
  // The binding is shared by the whole process, so a second instrument is refused until the first
  // one's destructor has unbound it.
  if (BoardPort::bound() != nullptr) throw std::logic_error("one instrument at a time per process");
  BoardPort::bind(&controller_);
  controller_.set_hsi16_error_ppm(config.hsi16_error_ppm);
  controller_.set_seed(config.seed);
  display_.set_history_limit(config.history_limit);
  eeprom_.set_history_limit(config.history_limit);
  eeprom_.set_seed(config.seed);
  led_pb4_.set_history_limit(config.history_limit);
  led_pf1_.set_history_limit(config.history_limit);
  controller_.log().set_note_limit(config.history_limit);
  references_.set_internal(config.internal_reference);
  references_.set_external(config.external_reference);
  f1_input_.set_signal(config.f1);
  // A receiver takes precedence: with both config.pps and config.f2 set, the square wave is
  // ignored.
  if (config.pps) {
    f2_input_.connect_receiver(*config.pps);
  } else {
    f2_input_.set_signal(config.f2);
  }
  if (config.image.empty()) {
    auto host = std::make_unique<HostFirmwareCore>(controller_, config.watchdog_limit);
    // Keeps the concrete type for call_firmware(); it stays null with an image, which is how that
    // function tells the cores apart.
    host_core_ = host.get();
    core_ = std::move(host);
  } else {
    core_ = std::make_unique<ImageFirmwareCore>(controller_, ElfImage::load(config.image),
                                                config.image_core);
  }
}

// The firmware is stopped and its core destroyed while the board port is still bound and the
// devices still exist.
Instrument::~Instrument() {
  power_off();
  core_.reset();
  BoardPort::bind(nullptr);
}

void Instrument::power_on() {
  power_on_without_firmware();
  core_->start();
}

void Instrument::power_on_without_firmware() {
  power_off();  // the parts stay unpowered: the reset of their lines is no traffic for them
  controller_.power_on();
  // Later runs count from this power-on, not from the end asked for before it.
  asked_end_ = now();
  FirmwareRam::restore();
  references_.power_on();
  turbo_.power_on();
  f1_input_.power_on();
  f2_input_.power_on();
  display_.power_on();
  keypad_.power_on();
  eeprom_.power_on();
  serial_.power_on();
  led_pb4_.restart();
  led_pf1_.restart();
}

void Instrument::call_firmware(const std::function<void()>& call, Picoseconds budget) {
  if (host_core_ == nullptr) throw std::logic_error("the image runs on its core, not inline");
  // The inline call moves time on, whether it returns or throws.
  struct RunEnd {
    // Without this a following run_for() would count from a stale end: with asked_end_ at 5 ms and
    // a call that lasts until 12 ms, run_for(2 ms) would aim at 7 ms, which has already passed.
    Instrument& instrument;
    ~RunEnd() { instrument.asked_end_ = instrument.now(); }
  } const run_end{*this};
  host_core_->call_inline(call, budget);
}

// The supply goes for the whole board: a write cycle of the EEPROM under way is
// torn, and neither the EEPROM nor the display takes the controller's reset of
// its ports at the next power-on for bus traffic.
void Instrument::power_off() {
  // The core stops first, so that the firmware is no longer running when the parts lose power.
  // Every power-on and the destructor come through here, also when the core was never started.
  core_->stop();
  eeprom_.power_off();
  display_.power_off();
}

void Instrument::run_to(Picoseconds t) {
  // The asked end never moves back: after a run to 10 ms, run_to(7 ms) leaves it at 10 ms.
  asked_end_ = std::max(asked_end_, t);
  core_->run_until(t);
}

void Instrument::run_for(Picoseconds duration) {
  // If a run asked to end at 10 ms overshoots to 10.3 ms, run_for(5 ms) aims at 15 ms and not 15.3
  // ms, so overshoots do not add up.
  run_to(asked_end_ + duration);
}

bool Instrument::run_until(const std::function<bool()>& condition, Picoseconds limit,
                           Picoseconds step) {
  const Picoseconds end = asked_end_ + limit;
  // The condition is tested before the first step and again after the last one, so a limit of 0
  // just tests it. A limit of 2.5 ms with steps of 1 ms runs 1, 1 and 0.5 ms. A condition that
  // holds only briefly between two steps goes unnoticed. The step must be above 0, or the end is
  // never reached.
  while (!condition()) {
    if (asked_end_ >= end || !powered()) return false;
    run_to(std::min(asked_end_ + step, end));
  }
  return true;
}

ClockState Instrument::clock_state() {
  Rcc& rcc = controller_.rcc();
  ClockState state;
  state.sysclk_hz = rcc.hclk().hz();
  switch (rcc.sysclk_source()) {
    case SysclkSource::Hsi16:
      state.source = "hsi16";
      break;
    case SysclkSource::Hse:
      state.source = "hse";
      break;
    case SysclkSource::Pll:
      state.source = rcc.pll_from_hse() ? "pll-hse" : "pll-hsi16";
      break;
  }
  // Asked separately from the clock source, since the PLL can be on without driving the system
  // clock. When it is off, both factors keep their 0.
  if (rcc.pll_on()) {
    state.pll_m = rcc.pll_m();
    state.pll_n = rcc.pll_n();
  }
  state.flash_latency = controller_.flash().latency();
  return state;
}

}  // namespace sim
