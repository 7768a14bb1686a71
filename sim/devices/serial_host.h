// The far end of the counter's serial line: a PC's serial port at its own baud
// rate, 8 data bits, no parity, one stop bit. Its TX drives PA3 (the counter's
// RX) strongly, idle high; its RX listens to PA2 (the counter's TX) through a
// weak pull-up, as the input of a USB serial adapter has one, so a released
// line reads idle.
//
// Sending: bytes queue up and go out one frame after the other, start bit low,
// data LSB first, stop bit high. Bit boundary k of a frame lies at the frame's
// start plus k / baud, rounded to the picosecond (no rounding error builds up
// along a frame).
//
// Receiving: a falling edge while idle starts a frame; the line is sampled at
// the bit centres of the host's own rate, (k + 1/2) / baud after the edge, so
// a counter whose divider does not match its clock gives garbled bytes or
// framing errors as on a real wire. A start bit that is high at its centre is
// a glitch and ignored. A low stop bit is a framing error: counted, and the
// byte is kept with its flag (a PC's UART hands it on too). A byte arrives at
// the end of its stop bit, with that time.
//
// A change of the baud rate applies to frames that start afterwards. Not
// modelled: noise, the receiver's oversampling (the sample is taken at the
// exact centre, so a rate mismatch garbles only beyond about 1/19 over the ten
// bits of a frame), break detection, flow control.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "event_queue.h"
#include "gpio_port.h"
#include "sim_time.h"

namespace sim {

struct ReceivedByte {
  uint8_t value = 0;
  Picoseconds time = 0;  // end of the stop bit
  bool framing_error = false;
};

class SerialHost {
 public:
  using ByteListener = std::function<void(const ReceivedByte&)>;
  static constexpr int kRxPin = 2;  // PA2: the counter's TX
  static constexpr int kTxPin = 3;  // PA3: the counter's RX
  static constexpr uint32_t kDefaultBaud = 115200;

  SerialHost(EventQueue& events, GpioPort& gpioa, uint32_t baud = kDefaultBaud);
  SerialHost(const SerialHost&) = delete;
  SerialHost& operator=(const SerialHost&) = delete;

  void set_baud(uint32_t baud);
  uint32_t baud() const { return baud_; }

  // Queues bytes for sending; they follow any still queued.
  void send(std::string_view bytes);
  // True while a frame is on the line or bytes wait.
  bool sending() const { return tx_event_.pending(); }

  // What arrived, as text and with times and flags.
  const std::string& received() const { return received_text_; }
  const std::vector<ReceivedByte>& received_bytes() const { return received_bytes_; }
  // Hands over the received text and forgets it (and the records).
  std::string take_received();
  // The complete lines of the received text, split at CR LF, without it.
  std::vector<std::string> lines() const;
  uint64_t framing_errors() const { return framing_errors_; }
  // Called for every byte as it arrives; returns a handle for remove_listener.
  size_t add_listener(ByteListener listener) {
    listeners_.push_back(std::move(listener));
    return listeners_.size() - 1;
  }
  void remove_listener(size_t handle) { listeners_.at(handle) = nullptr; }

  // After the controller's power-on (the event queue has forgotten everything):
  // nothing queued or received, lines idle. Listeners stay.
  void power_on();

 private:
  void drive_lines(bool tx_level);
  void start_frame();
  void on_tx_boundary();
  void on_rx_line(bool level);
  void on_rx_sample();
  void deliver(ReceivedByte byte);

  EventQueue& events_;
  GpioPort& gpioa_;
  int driver_;
  uint32_t baud_;

  std::deque<uint8_t> tx_queue_;
  uint8_t tx_byte_ = 0;
  unsigned tx_bit_ = 0;
  Picoseconds tx_start_ = 0;
  uint32_t tx_baud_ = 0;  // the rate of the frame on the line
  ScheduledEvent tx_event_;

  bool rx_in_frame_ = false;
  uint8_t rx_byte_ = 0;
  unsigned rx_bit_ = 0;
  Picoseconds rx_start_ = 0;
  uint32_t rx_baud_ = 0;
  ScheduledEvent rx_event_;
  ScheduledEvent delivery_event_;
  ReceivedByte delivering_;

  std::string received_text_;
  std::vector<ReceivedByte> received_bytes_;
  uint64_t framing_errors_ = 0;
  std::vector<ByteListener> listeners_;
};

}  // namespace sim
