/*
 * Joins the GPIO port to the EEPROM's bus protocol and its cells. A level change on either bus pin
 * reaches on_pin(), which turns it into a START, a STOP or a clock edge for protocol_;
 * drive_lines() then puts the protocol's answer on the port. powered_ and faults_ gate both
 * directions through active(). read_cells() and write_cells() go straight to memory_ and leave the
 * bus state alone.
 */
#include "eeprom_24cxx.h"

#include <algorithm>
#include <string>

namespace sim {
namespace {
constexpr PinDrive kPulledLow{DriveStrength::Strong, false};
}  // namespace

Eeprom24cxx::Eeprom24cxx(GpioPort& gpiob, const DeviceContext& context, Eeprom24cxxConfig config)
    : gpiob_(gpiob),
      context_(context),
      config_(config),
      memory_(config.part),
      protocol_(memory_, context, config.chip_select, config.write_cycle),
      driver_(gpiob.attach_driver()) {
  gpiob_.add_listener((1u << kSdaPin) | (1u << kSclPin),
                      [this](int pin, bool level) { on_pin(pin, level); });
  // faults_ still holds the struct's defaults here, so the configured faults take effect only
  // through this call, which also hands writes_fail to memory_.
  set_faults(config.faults);
}

void Eeprom24cxx::power_on() {
  powered_ = true;
  protocol_.reset();
  drive_lines();
}

bool Eeprom24cxx::read_cells(size_t address, std::span<uint8_t> bytes) const {
  if (!active() || address + bytes.size() > memory_.size()) return false;
  std::copy_n(memory_.contents().begin() + static_cast<std::ptrdiff_t>(address), bytes.size(),
              bytes.begin());
  return true;
}

bool Eeprom24cxx::write_cells(size_t address, std::span<const uint8_t> bytes) {
  if (!active() || address + bytes.size() > memory_.size()) return false;
  const size_t page = memory_.geometry().page_size;
  const Picoseconds start = context_.now();
  size_t next = 0;
  while (next < bytes.size()) {
    EepromWriteCycle cycle{start, start + config_.write_cycle, {}, false};
    // A cycle ends at a page boundary: with 8-byte pages, 4 bytes from address 6 make one cycle
    // for 6 and 7 and another for 8 and 9. Testing after the push lets a start on a boundary still
    // take its byte.
    do {
      cycle.bytes.push_back({static_cast<uint16_t>(address + next), bytes[next]});
      ++next;
    } while (next < bytes.size() && (address + next) % page != 0);
    memory_.program(std::move(cycle));
  }
  return true;
}

void Eeprom24cxx::power_off() {
  if (powered_) {
    // Has to come before protocol_.reset(), which clears the busy time that cut_power() checks;
    // the other way round no cycle would be torn.
    const std::vector<PageByteUpdate> left_old = protocol_.cut_power(seed_);
    if (!left_old.empty()) {
      std::string detail = "write cycle cut, bytes left old at";
      for (const PageByteUpdate& b : left_old) detail += " " + std::to_string(b.address);
      context_.note("eeprom-write-torn", detail);
    }
  }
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
    // Stored before drive(), so that a nested call through the listener finds no change and the
    // recursion ends.
    scl_low_ = scl_low;
    gpiob_.drive(driver_, kSclPin, scl_low ? kPulledLow : PinDrive{});
  }
  if (sda_low != sda_low_) {
    sda_low_ = sda_low;
    gpiob_.drive(driver_, kSdaPin, sda_low ? kPulledLow : PinDrive{});
  }
}

}  // namespace sim
