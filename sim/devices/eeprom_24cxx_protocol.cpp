/*
 * Runs the bus protocol as a state machine: step_ says what the current clocks mean, incoming_
 * which kind of byte is being received. Rising edges only sample and count bits, while falling
 * edges finish bytes, choose the next step and set sda_low_, which the pin side reads after the
 * call. Written bytes gather in page_ until stop() hands them to memory_ as one write cycle.
 * busy_until_ then keeps the part from answering its address, and running_ keeps the old values
 * that cut_power() may need.
 */
#include "eeprom_24cxx_protocol.h"

#include <string>

namespace sim {
namespace {
constexpr uint8_t kDeviceCode = 0xA;  // 1010 in the high nibble of the device address
constexpr int kBitsPerByte = 8;
}  // namespace

bool Eeprom24cxxProtocol::PageBuffer::empty() const {
  for (const auto& slot : slots) {
    if (slot) return false;
  }
  return true;
}

Eeprom24cxxProtocol::Eeprom24cxxProtocol(EepromMemory& memory, const DeviceContext& context,
                                         uint8_t chip_select, Picoseconds write_cycle)
    : memory_(memory), context_(context), chip_select_(chip_select), write_cycle_(write_cycle) {}

void Eeprom24cxxProtocol::reset() {
  return_to_idle();
  counter_ = 0;
  block_ = 0;
  busy_until_ = 0;
}

void Eeprom24cxxProtocol::return_to_idle() {
  step_ = Step::Idle;
  bits_ = 0;
  sda_low_ = false;
  page_ = {};
}

// A condition is made while SCL is high. After a byte and its acknowledge the
// master raises SCL once more (the first clock of a next byte) to make one,
// so up to one clocked bit is the proper place; in a byte the part sends, or
// during an acknowledge, there is none.
bool Eeprom24cxxProtocol::in_middle_of_byte() const {
  switch (step_) {
    case Step::Idle:
      return false;
    case Step::ReceiveByte:
      return bits_ > 1;
    default:
      return true;
  }
}

void Eeprom24cxxProtocol::note_misplaced(const char* condition) const {
  context_.fault("i2c-start-stop-in-byte",
                 std::string(condition) + " after " + std::to_string(bits_) + " clocks of a byte");
}

void Eeprom24cxxProtocol::start() {
  if (in_middle_of_byte()) note_misplaced("START");
  return_to_idle();  // a page not closed by a STOP is dropped
  receive_next(Incoming::DeviceAddress);
}

void Eeprom24cxxProtocol::stop() {
  if (in_middle_of_byte()) note_misplaced("STOP");
  // Worked out before return_to_idle() clears the state. incoming_ is already Data once the word
  // address has been acknowledged, so a STOP there passes this test and only the empty page keeps
  // it from starting a write cycle.
  const bool after_data_byte =
      step_ == Step::ReceiveByte && incoming_ == Incoming::Data && bits_ <= 1;
  if (after_data_byte && !page_.empty()) start_write_cycle();
  return_to_idle();
}

void Eeprom24cxxProtocol::clock_rose(bool sda) {
  switch (step_) {
    case Step::ReceiveByte:
      if (bits_ < kBitsPerByte) shift_ = static_cast<uint8_t>(shift_ << 1 | (sda ? 1 : 0));
      ++bits_;
      break;
    case Step::SendByte:
      ++bits_;
      break;
    case Step::ReceiveAck:
      master_acked_ = !sda;
      break;
    case Step::Idle:
    case Step::Acknowledge:
      break;
  }
}

void Eeprom24cxxProtocol::clock_fell() {
  switch (step_) {
    case Step::ReceiveByte:
      // The falling edge that follows a START comes with bits_ at 0 and is passed over; only the
      // one after the eighth rising edge completes the byte.
      if (bits_ == kBitsPerByte) byte_received();
      break;
    case Step::Acknowledge:
      sda_low_ = false;
      if (reading_) {
        send_next_byte();
      } else {
        // incoming_ was already moved on to the next kind of byte when this one was taken.
        receive_next(incoming_);
      }
      break;
    case Step::SendByte:
      if (bits_ == kBitsPerByte) {
        // SDA must be released here, or the part's own last 0 bit would read as the master's
        // acknowledge.
        sda_low_ = false;
        step_ = Step::ReceiveAck;
        master_acked_ = false;
      } else {
        // Bits go out from the top. For 0xA5, send_next_byte() has put out the leading 1; after
        // one clock the shift gives 0x4A in the low byte, whose top bit is 0, so SDA is pulled
        // low.
        sda_low_ = !((shift_ << bits_) & 0x80);
      }
      break;
    case Step::ReceiveAck:
      if (master_acked_) {
        send_next_byte();
      } else {
        return_to_idle();  // the master ends the read
      }
      break;
    case Step::Idle:
      break;
  }
}

void Eeprom24cxxProtocol::receive_next(Incoming incoming) {
  step_ = Step::ReceiveByte;
  incoming_ = incoming;
  bits_ = 0;
  shift_ = 0;
}

void Eeprom24cxxProtocol::byte_received() {
  const uint8_t byte = shift_;
  switch (incoming_) {
    case Incoming::DeviceAddress:
      if (busy() || !device_address_matches(byte)) {
        return_to_idle();  // no acknowledge; the rest is not for this part
        return;
      }
      take_device_address(byte);
      break;
    case Incoming::WordAddress:
      take_word_address(byte);
      break;
    case Incoming::Data:
      take_data(byte);
      break;
  }
  // Runs on a falling edge, so SDA goes low while the clock is low and stays so until the next
  // falling edge, covering the ninth clock.
  step_ = Step::Acknowledge;
  sda_low_ = true;
}

// Shifting out the block bits leaves only the pins that count. On a 24C04 with chip_select 0, 0xA2
// has the select field 1, which becomes 0 after the shift by one and matches; 0xA4 has 2, which
// becomes 1 and does not.
bool Eeprom24cxxProtocol::device_address_matches(uint8_t byte) const {
  if ((byte >> 4) != kDeviceCode) return false;
  const int block_bits = memory_.geometry().block_bits;
  const unsigned select_field = (byte >> 1) & 0x7u;
  return (select_field >> block_bits) == ((chip_select_ & 0x7u) >> block_bits);
}

void Eeprom24cxxProtocol::take_device_address(uint8_t byte) {
  const uint8_t block_mask = static_cast<uint8_t>((1u << memory_.geometry().block_bits) - 1);
  block_ = (byte >> 1) & block_mask;
  reading_ = byte & 1u;
  incoming_ = Incoming::WordAddress;
}

void Eeprom24cxxProtocol::take_word_address(uint8_t byte) {
  // On a 24C04, block 1 and word address 0x1F give counter 0x11F and page base 0x110.
  counter_ = static_cast<uint16_t>(((block_ << 8) | byte) & (memory_.size() - 1));
  page_ = {};
  page_.base = static_cast<uint16_t>(counter_ & ~(memory_.geometry().page_size - 1));
  incoming_ = Incoming::Data;
}

void Eeprom24cxxProtocol::take_data(uint8_t byte) {
  const size_t page_mask = memory_.geometry().page_size - 1;
  page_.slots[counter_ & page_mask] = byte;
  // Only the offset inside the page advances, so from 0x11F in a 16-byte page the counter returns
  // to 0x110. Further bytes then overwrite slots filled earlier in the same page.
  counter_ = static_cast<uint16_t>(page_.base | ((counter_ + 1) & page_mask));
}

void Eeprom24cxxProtocol::send_next_byte() {
  shift_ = memory_.at(counter_);
  // Advances as the byte is loaded, so after a read the counter points one past the last byte
  // sent, and a later current-address read goes on from there.
  counter_ = static_cast<uint16_t>((counter_ + 1) & (memory_.size() - 1));
  step_ = Step::SendByte;
  bits_ = 0;
  sda_low_ = !(shift_ & 0x80);
}

void Eeprom24cxxProtocol::start_write_cycle() {
  EepromWriteCycle cycle{context_.now(), context_.now() + write_cycle_, {}, false};
  RunningWrite running{cycle.start, cycle.end, {}};
  for (size_t slot = 0; slot < memory_.geometry().page_size; ++slot) {
    if (!page_.slots[slot]) continue;
    const auto address = static_cast<uint16_t>(page_.base + slot);
    cycle.bytes.push_back({address, *page_.slots[slot]});
    // The old value has to be read before program() overwrites the cell.
    running.bytes.push_back({address, memory_.at(address), *page_.slots[slot]});
  }
  busy_until_ = cycle.end;
  // A cycle that changed nothing leaves an empty record, so a power cut has nothing to put back,
  // though the part stays busy for the full time.
  running_ = memory_.program(std::move(cycle)) ? std::move(running) : RunningWrite{};
}

std::vector<PageByteUpdate> Eeprom24cxxProtocol::cut_power(uint64_t seed) {
  if (!busy()) return {};
  const std::vector<PageByteUpdate> left = bytes_left_old(running_, context_.now(), seed);
  // Restores through write_contents(), so putting old values back does not count as another write
  // cycle.
  for (const PageByteUpdate& b : left) memory_.write_contents(b.address, {&b.old_value, 1});
  return left;
}

}  // namespace sim
