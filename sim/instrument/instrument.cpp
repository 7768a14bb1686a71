#include "instrument.h"

#include <cstdio>
#include <stdexcept>

#include "firmware_ram.h"
#include "firmware_vectors.h"
#include "g431_register.h"

extern "C" int firmware_main();

namespace sim {
bool idle_step_hooked();  // from the build's check of the firmware image
}

namespace sim {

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
      led_pf1_(controller_.events(), controller_.gpiof(), 1),
      runner_(controller_.cpu()) {
  controller_.dac().add_listener([this](double volts) { display_.set_contrast_voltage(volts); });
  if (BoardPort::bound() != nullptr) throw std::logic_error("one instrument at a time per process");
  BoardPort::bind(&controller_);
  install_firmware_vectors(controller_);
  controller_.set_hsi16_error_ppm(config.hsi16_error_ppm);
  controller_.set_seed(config.seed);
  references_.set_internal(config.internal_reference);
  references_.set_external(config.external_reference);
  f1_input_.set_signal(config.f1);
  if (config.pps) {
    f2_input_.connect_receiver(*config.pps);
  } else {
    f2_input_.set_signal(config.f2);
  }
  if (!config.image.empty()) {
    // The emulator runs in this thread and charges every instruction: no
    // watchdog, and no skips, which follow the host-compiled firmware.
    image_core_ = std::make_unique<ImageCore>(controller_, ElfImage::load(config.image));
    controller_.skips().configure({false, false});
    return;
  }
  watchdog_ = std::make_unique<Watchdog>(controller_, runner_, config.watchdog_limit);
  const SkipSettings& skips = config.controller.skips;
  if ((skips.idle_passes || skips.polling) && !idle_step_hooked()) tell_of_skips_off();
}

Instrument::~Instrument() {
  power_off();
  watchdog_.reset();
  BoardPort::bind(nullptr);
}

void Instrument::power_on() {
  power_on_without_firmware();
  if (image_core_) {
    image_core_->reset();
    image_on_ = true;
    return;
  }
  runner_.start([this] {
    // The firmware's frames lie below this one: the skips compare them up to here.
    follow_firmware_stack(__builtin_frame_address(0));
    firmware_main();
  });
}

void Instrument::power_on_without_firmware() {
  power_off();
  eeprom_.power_off();  // the reset of the bus lines is no traffic for the part
  controller_.power_on();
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
  if (image_core_) throw std::logic_error("the image runs on its core, not inline");
  if (powered())
    throw std::logic_error("the firmware thread runs; power off before calling firmware directly");
  Cpu& cpu = controller_.cpu();
  // Clears the budget and forgets the stack top however the call ends, also when it throws.
  struct BudgetGuard {
    Instrument& instrument;
    Cpu& cpu;
    ~BudgetGuard() {
      cpu.on_deadline(nullptr);
      cpu.set_deadline(kNever);
      instrument.follow_firmware_stack(nullptr);
    }
  };
  cpu.on_deadline([] { throw SimulatedTimeExceeded{}; });
  cpu.set_deadline(now() + budget);
  const BudgetGuard guard{*this, cpu};
  follow_firmware_stack(__builtin_frame_address(0));
  call();
  tell_of_blind_entries();
}

void Instrument::power_off() {
  image_on_ = false;
  runner_.stop();
  follow_firmware_stack(nullptr);
}

void Instrument::run_for(Picoseconds duration) {
  if (image_core_) {
    if (image_on_) image_core_->run_until(now() + duration);
    return;
  }
  runner_.run_until(now() + duration);
  tell_of_blind_entries();
}

void Instrument::follow_firmware_stack(const void* top) {
  controller_.skips().set_firmware_memory(
      {FirmwareRam::section(), FirmwareRam::variables(), static_cast<const std::byte*>(top)});
}

void Instrument::tell_of_skips_off() {
  std::fputs(
      "quarlo: the skips of repeated firmware execution are off in this build: the firmware's "
      "idle step or register reads do not reach the simulator with the firmware's state (an "
      "inlined idle step, another compiler or a host without the entries); the virtual board "
      "runs exactly, but more slowly\n",
      stderr);
  told_skips_off_ = true;
}

void Instrument::tell_of_blind_entries() {
  if (!told_skips_off_ && controller_.skips().counts().blind_entries > 0) tell_of_skips_off();
}

bool Instrument::run_until(const std::function<bool()>& condition, Picoseconds limit,
                           Picoseconds step) {
  const Picoseconds end = now() + limit;
  while (!condition()) {
    if (now() >= end || !powered()) return false;
    run_for(std::min(step, end - now()));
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
  if (rcc.pll_on()) {
    state.pll_m = rcc.pll_m();
    state.pll_n = rcc.pll_n();
  }
  state.flash_latency = controller_.flash().latency();
  return state;
}

}  // namespace sim
