#include "eeprom_24cxx.h"

namespace sim {
namespace {
constexpr PinDrive kPulledLow{DriveStrength::Strong, false};
}  // namespace

Eeprom24cxx::Eeprom24cxx(GpioPort& gpiob, const DeviceContext& context, Eeprom24cxxConfig config)
    : gpiob_(gpiob),
      config_(config),
      memory_(config.part),
      protocol_(memory_, context, config.chip_select, config.write_cycle),
      driver_(gpiob.attach_driver()) {
  gpiob_.add_listener((1u << kSdaPin) | (1u << kSclPin),
                      [this](int pin, bool level) { on_pin(pin, level); });
  set_faults(config.faults);
}

void Eeprom24cxx::power_on() {
  powered_ = true;
  protocol_.reset();
  drive_lines();
}

void Eeprom24cxx::power_off() {
  powered_ = false;
  protocol_.reset();
  drive_lines();
}

void Eeprom24cxx::set_faults(const Eeprom24cxxFaults& faults) {
  faults_ = faults;
  memory_.set_writes_fail(faults.writes_fail);
  protocol_.return_to_idle();
  drive_lines();
}

void Eeprom24cxx::on_pin(int pin, bool level) {
  if (!active()) return;
  if (pin == kSdaPin) {
    if (!gpiob_.level(kSclPin)) return;  // data may change while the clock is low
    level ? protocol_.stop() : protocol_.start();
  } else if (pin == kSclPin) {
    level ? protocol_.clock_rose(gpiob_.level(kSdaPin)) : protocol_.clock_fell();
  } else {
    return;
  }
  drive_lines();
}

// Changes a line only when its drive changes: every drive re-evaluates the
// port and may call this part's listener again.
void Eeprom24cxx::drive_lines() {
  const bool scl_low = powered_ && faults_.scl_held_low && !faults_.absent;
  const bool sda_low = active() && protocol_.pulls_sda_low();
  if (scl_low != scl_low_) {
    scl_low_ = scl_low;
    gpiob_.drive(driver_, kSclPin, scl_low ? kPulledLow : PinDrive{});
  }
  if (sda_low != sda_low_) {
    sda_low_ = sda_low;
    gpiob_.drive(driver_, kSdaPin, sda_low ? kPulledLow : PinDrive{});
  }
}

}  // namespace sim
