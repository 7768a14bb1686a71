// What a 24Cxx does with the conditions and clock edges of the two-wire bus,
// byte by byte: device address 1010 A2 A1 A0 R/W, word address, data bytes,
// acknowledge, the page buffer and the write cycle. The pin side
// (eeprom_24cxx.h) turns line levels into the calls below and puts
// `pulls_sda_low()` on SDA after each of them; the state changes what the
// part drives only at a START, a STOP or a falling clock edge.
//
// Device address: the A2..A0 field must match the part's chip-select pins,
// except its low `block_bits`, which select a 256-byte block (the upper word
// address bits). The part does not acknowledge another address, a byte in
// the middle of a write cycle (acknowledge polling), and ignores the bus then
// until the next START or STOP.
//
// Writes: the word address loads the address counter; data bytes go into the
// page buffer at the counter, which then advances and wraps inside its page.
// A STOP right after a data byte's acknowledge (the first clock of the next
// byte, as a STOP is made) starts the write cycle with the bytes received; a
// repeated START, or a STOP anywhere else, drops them. Reads send the byte at
// the counter, which advances and wraps at the end of memory, for as long as
// the master acknowledges. A current-address read ignores the block bits.
//
// A START or STOP in the middle of a byte takes effect as on the chip and is
// recorded as the hardware fault "i2c-start-stop-in-byte".
//
// The cells take a cycle's bytes when it starts; a power loss before its end
// puts back those the cycle had not yet programmed (eeprom_24cxx_tear.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device_context.h"
#include "eeprom_24cxx_memory.h"
#include "eeprom_24cxx_tear.h"

namespace sim {

class Eeprom24cxxProtocol {
 public:
  Eeprom24cxxProtocol(EepromMemory& memory, const DeviceContext& context, uint8_t chip_select,
                      Picoseconds write_cycle);

  void start();               // SDA fell while SCL was high (also a repeated START)
  void stop();                // SDA rose while SCL was high
  void clock_rose(bool sda);  // the bit on SDA is valid
  void clock_fell();          // the part may change SDA now

  bool pulls_sda_low() const { return sda_low_; }
  bool busy() const { return context_.now() < busy_until_; }

  // Waits for the next START; an unfinished page is dropped, the address
  // counter and a running write cycle are kept.
  void return_to_idle();
  // Power-on: bus idle, no write cycle, counter 0.
  void reset();
  // The supply goes now: a write cycle under way leaves the bytes it had not
  // programmed yet with their old values. Those bytes, in address order.
  std::vector<PageByteUpdate> cut_power(uint64_t seed);

 private:
  enum class Step { Idle, ReceiveByte, Acknowledge, SendByte, ReceiveAck };
  enum class Incoming { DeviceAddress, WordAddress, Data };
  static constexpr size_t kMaxPage = 16;

  struct PageBuffer {
    uint16_t base = 0;
    std::array<std::optional<uint8_t>, kMaxPage> slots{};
    bool empty() const;
  };

  bool in_middle_of_byte() const;
  void note_misplaced(const char* condition) const;
  void receive_next(Incoming incoming);
  void byte_received();
  bool device_address_matches(uint8_t byte) const;
  void take_device_address(uint8_t byte);
  void take_word_address(uint8_t byte);
  void take_data(uint8_t byte);
  void send_next_byte();
  void start_write_cycle();

  EepromMemory& memory_;
  const DeviceContext& context_;
  uint8_t chip_select_;
  Picoseconds write_cycle_;

  Step step_ = Step::Idle;
  Incoming incoming_ = Incoming::DeviceAddress;
  int bits_ = 0;  // bits of the current byte clocked so far
  uint8_t shift_ = 0;
  bool reading_ = false;
  bool master_acked_ = false;
  bool sda_low_ = false;
  uint16_t block_ = 0;
  uint16_t counter_ = 0;
  PageBuffer page_;
  Picoseconds busy_until_ = 0;
  RunningWrite running_;  // the last write cycle that changed cells
};

}  // namespace sim
