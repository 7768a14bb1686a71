// The serial EEPROM of the 24Cxx family on the two-wire bus: SDA on PB6, SCL
// on PB7. The controller drives both lines open-drain with its pull-ups; the
// part sees only their levels and pulls SDA low (strong) for its acknowledge
// and for the 0 bits it sends, so each line is a wired AND.
//
// Covers: START (SDA falls while SCL is high), STOP (SDA rises while SCL is
// high) and repeated START; bits sampled on rising SCL edges; the part
// changes SDA only right after a falling SCL edge. The byte level
// (eeprom_24cxx_protocol.h): device and word address, the block bits of the
// 24C04/08/16, acknowledge, page writes with the buffer wrapping inside its
// page, sequential and current-address reads, and a write cycle (5 ms by
// default) that starts at the STOP and during which the part acknowledges
// nothing, so acknowledge polling finds its end. The cells and the image file
// are in eeprom_24cxx_memory.h. Parts 24C01 (128 bytes, 8-byte pages), 24C02
// (256, 8; the default), 24C04 (512, 16), 24C08 (1024, 16), 24C16 (2048, 16).
//
// Faults a test can switch on and off at any time (the part then waits for
// the next START): absent (never drives, acknowledges nothing), SCL held low
// (the part pulls PB7 low, strong, and does nothing else), writes that fail
// (everything is acknowledged and the write cycle runs, but the cells keep
// their values).
// A START or STOP in the middle of a byte is recorded as the hardware fault
// "i2c-start-stop-in-byte"; an access during the write cycle is not a fault.
//
// Lines changed by one register write are seen in pin order, SDA before SCL.
// The part is powered from construction; power_off() makes it inert, for the
// span in which the controller resets its port at a power cycle. A power_off()
// inside a write cycle tears it: the page ends partly old, partly new, which
// bytes decided by the seed and the instant within the cycle
// (eeprom_24cxx_tear.h), noted in the hardware log as "eeprom-write-torn".
//
// Not modelled: bus timing (tHD;STA, tSU;STA, tSU;STO, tLOW, tHIGH, set-up and
// hold of data, tBUF, the clock rate limit) is not checked; input spike
// filters; the write-protect pin; clock stretching (a 24Cxx never stretches);
// bytes half programmed by a torn write cycle; the earliest 24C01 variant
// without a device address.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "device_context.h"
#include "eeprom_24cxx_memory.h"
#include "eeprom_24cxx_protocol.h"
#include "gpio_port.h"

namespace sim {

struct Eeprom24cxxFaults {
  bool absent = false;
  bool scl_held_low = false;
  bool writes_fail = false;
  friend bool operator==(const Eeprom24cxxFaults&, const Eeprom24cxxFaults&) = default;
};

struct Eeprom24cxxConfig {
  EepromPart part = EepromPart::Part24C02;
  uint8_t chip_select = 0;  // levels of the A2, A1, A0 pins in bits 2..0 (block bits ignore theirs)
  Picoseconds write_cycle = 5 * kMillisecond;
  Eeprom24cxxFaults faults;
};

class Eeprom24cxx {
 public:
  static constexpr int kSdaPin = 6;  // PB6
  static constexpr int kSclPin = 7;  // PB7

  Eeprom24cxx(GpioPort& gpiob, const DeviceContext& context, Eeprom24cxxConfig config = {});
  Eeprom24cxx(const Eeprom24cxx&) = delete;
  Eeprom24cxx& operator=(const Eeprom24cxx&) = delete;

  // Power-on of the part: bus state, write cycle and address counter cleared;
  // the cells keep their contents, the faults stay as they are.
  void power_on();
  // Unpowered until the next power_on(): drives nothing, ignores the lines (so
  // the controller's reset of its port is not taken for bus traffic). A write
  // cycle under way is torn.
  void power_off();
  bool powered() const { return powered_; }
  // The seed that decides which bytes a torn write cycle leaves old.
  void set_seed(uint64_t seed) { seed_ = seed; }

  void set_faults(const Eeprom24cxxFaults& faults);
  const Eeprom24cxxFaults& faults() const { return faults_; }
  const Eeprom24cxxConfig& config() const { return config_; }

  // In an internal write cycle (does not acknowledge its address).
  bool busy() const { return protocol_.busy(); }

  EepromPart part() const { return memory_.part(); }
  size_t size() const { return memory_.size(); }
  const std::vector<uint8_t>& contents() const { return memory_.contents(); }
  void write_contents(size_t offset, std::span<const uint8_t> bytes) {
    memory_.write_contents(offset, bytes);
  }
  // A missing or empty file gives a fresh part (all 0xFF); a file of the wrong
  // size throws std::runtime_error naming the file and both sizes.
  void load_image(const std::filesystem::path& path) { memory_.load_image(path); }
  void save_image(const std::filesystem::path& path) const { memory_.save_image(path); }
  // The cells as one access of the firmware's accessors leaves them, without the
  // bus: false, and nothing read or written, where the part would not answer
  // (unpowered, absent, clock held low) or the bytes do not fit from `address`
  // on. A write runs one write cycle per page it touches, recorded as the bus's
  // would be, but leaves the part ready at once.
  bool read_cells(size_t address, std::span<uint8_t> bytes) const;
  bool write_cells(size_t address, std::span<const uint8_t> bytes);
  // Every write cycle since construction, in order.
  const std::vector<EepromWriteCycle>& write_cycles() const { return memory_.write_cycles(); }
  uint64_t write_cycle_count() const { return memory_.write_cycle_count(); }
  void set_history_limit(size_t limit) { memory_.set_history_limit(limit); }

 private:
  // Powered, fitted and with a free clock line: takes part in the bus.
  bool active() const { return powered_ && !faults_.absent && !faults_.scl_held_low; }
  void on_pin(int pin, bool level);
  void drive_lines();

  GpioPort& gpiob_;
  const DeviceContext& context_;
  Eeprom24cxxConfig config_;
  Eeprom24cxxFaults faults_;
  EepromMemory memory_;
  Eeprom24cxxProtocol protocol_;
  int driver_;
  uint64_t seed_ = 1;
  bool powered_ = true;
  bool sda_low_ = false;
  bool scl_low_ = false;
};

}  // namespace sim
