/*
 * Plays queued bytes onto PA3 as timed frames and samples PA2 back into bytes, all from event
 * callbacks. Each callback handles one bit and schedules the next from the frame's start time. The
 * two directions keep separate state, each with its own copy of the baud rate taken when a frame
 * starts, so they can overlap and a rate change never bends a frame under way. A finished byte
 * goes through a third event, which stores it and calls the listeners.
 */
#include "serial_host.h"

#include <stdexcept>
#include <utility>

namespace sim {
namespace {

constexpr unsigned kStopBit = 9;
constexpr unsigned kFrameBits = 10;
constexpr PinDrive tx_drive(bool level) {
  return {DriveStrength::Strong, level};
}
constexpr PinDrive kRxPullUp{DriveStrength::Weak, true};

// Time from a frame's start to `half_bits` / 2 bit times, rounded to the picosecond.
Picoseconds offset(uint32_t baud, uint64_t half_bits) {
  // Adding baud, half the divisor, rounds to nearest. At 115200 baud the end of bit 0 is (2 *
  // 10^12 + 115200) / 230400 = 8680556 ps.
  return (half_bits * kSecond + baud) / (2 * uint64_t{baud});
}
Picoseconds boundary(uint32_t baud, unsigned bit) {
  return offset(baud, 2 * uint64_t{bit});
}
Picoseconds centre(uint32_t baud, unsigned bit) {
  return offset(baud, 2 * uint64_t{bit} + 1);
}

}  // namespace

SerialHost::SerialHost(EventQueue& events, GpioPort& gpioa, uint32_t baud)
    : events_(events),
      gpioa_(gpioa),
      driver_(gpioa.attach_driver()),
      baud_(baud),
      tx_event_(events, [this] { on_tx_boundary(); }),
      rx_event_(events, [this] { on_rx_sample(); }),
      delivery_event_(events, [this] { deliver(delivering_); }) {
  // The member already holds the rate; this call is for the check against 0, by which offset()
  // would divide.
  set_baud(baud);
  gpioa_.add_listener(1u << kRxPin, [this](int, bool level) { on_rx_line(level); });
  drive_lines(true);
}

void SerialHost::set_baud(uint32_t baud) {
  if (baud == 0) throw std::invalid_argument("serial host: baud rate 0");
  baud_ = baud;
}

void SerialHost::send(std::string_view bytes) {
  tx_queue_.insert(tx_queue_.end(), bytes.begin(), bytes.end());
  // A pending event means a frame is on the line; its last boundary picks up the new bytes.
  if (!tx_event_.pending() && !tx_queue_.empty()) start_frame();
}

std::string SerialHost::take_received() {
  received_bytes_.clear();
  return std::exchange(received_text_, {});
}

std::vector<std::string> SerialHost::lines() const {
  std::vector<std::string> lines;
  size_t begin = 0;
  // Text after the last CR LF is left out: "ab\r\ncd" gives the one line "ab".
  for (size_t end; (end = received_text_.find("\r\n", begin)) != std::string::npos;
       begin = end + 2) {
    lines.push_back(received_text_.substr(begin, end - begin));
  }
  return lines;
}

void SerialHost::power_on() {
  tx_queue_.clear();
  tx_event_.cancel();
  rx_event_.cancel();
  delivery_event_.cancel();
  rx_in_frame_ = false;
  received_text_.clear();
  received_bytes_.clear();
  framing_errors_ = 0;
  drive_lines(true);
}

void SerialHost::drive_lines(bool tx_level) {
  gpioa_.drive(driver_, kTxPin, tx_drive(tx_level));
  gpioa_.drive(driver_, kRxPin, kRxPullUp);
}

// ---------------------------------------------------------------- sending

void SerialHost::start_frame() {
  tx_byte_ = tx_queue_.front();
  tx_queue_.pop_front();
  tx_bit_ = 0;
  tx_start_ = events_.now();
  tx_baud_ = baud_;
  gpioa_.drive(driver_, kTxPin, tx_drive(false));
  tx_event_.schedule(tx_start_ + boundary(tx_baud_, 1));
}

void SerialHost::on_tx_boundary() {
  ++tx_bit_;
  if (tx_bit_ < kFrameBits) {
    // Bits 1 to 8 carry data bits 0 to 7: 0x41 goes out as 1 0 0 0 0 0 1 0.
    const bool level = tx_bit_ == kStopBit || ((tx_byte_ >> (tx_bit_ - 1)) & 1u);
    gpioa_.drive(driver_, kTxPin, tx_drive(level));
    // In the stop bit this schedules boundary 10, where nothing is driven and the next frame may
    // start.
    tx_event_.schedule(tx_start_ + boundary(tx_baud_, tx_bit_ + 1));
    return;
  }
  if (!tx_queue_.empty()) start_frame();  // the next start bit follows the stop bit at once
}

// ---------------------------------------------------------------- receiving

void SerialHost::on_rx_line(bool level) {
  // Inside a frame, edges are data and must not restart the sampling.
  if (level || rx_in_frame_) return;
  rx_in_frame_ = true;
  rx_byte_ = 0;
  rx_bit_ = 0;
  rx_start_ = events_.now();
  rx_baud_ = baud_;
  rx_event_.schedule(rx_start_ + centre(rx_baud_, 0));
}

void SerialHost::on_rx_sample() {
  const bool level = gpioa_.level(kRxPin);
  if (rx_bit_ == 0 && level) {
    rx_in_frame_ = false;  // a glitch, not a start bit
    return;
  }
  if (rx_bit_ == kStopBit) {
    // Free from the centre of the stop bit on, so the start edge of a slightly faster sender is
    // not missed.
    rx_in_frame_ = false;
    // Delivered at the end of the stop bit, before the next frame's stop bit is sampled.
    delivering_ = ReceivedByte{rx_byte_, rx_start_ + boundary(rx_baud_, kFrameBits), !level};
    delivery_event_.schedule(delivering_.time);
    return;
  }
  if (rx_bit_ > 0 && level) rx_byte_ |= static_cast<uint8_t>(1u << (rx_bit_ - 1));
  ++rx_bit_;
  rx_event_.schedule(rx_start_ + centre(rx_baud_, rx_bit_));
}

void SerialHost::deliver(ReceivedByte byte) {
  if (byte.framing_error) ++framing_errors_;
  received_text_.push_back(static_cast<char>(byte.value));
  received_bytes_.push_back(byte);
  // A removed listener leaves an empty slot, which keeps the other handles valid.
  for (auto& listener : listeners_) {
    if (listener) listener(byte);
  }
}

}  // namespace sim
