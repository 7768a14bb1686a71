#include "serial_line_listener.h"

namespace resolution_bench {

SerialLineListener::SerialLineListener(sim::Instrument& counter)
    : counter_(counter),
      handle_(counter.serial().add_listener([this](const sim::ReceivedByte& b) { on_byte(b); })) {}

SerialLineListener::~SerialLineListener() {
  counter_.serial().remove_listener(handle_);
}

std::optional<SerialLine> SerialLineListener::take() {
  if (lines_.empty()) return std::nullopt;
  SerialLine line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

// Lines end with CR LF; the snapshot is taken at the LF.
void SerialLineListener::on_byte(const sim::ReceivedByte& byte) {
  partial_.framing_error = partial_.framing_error || byte.framing_error;
  if (byte.value != '\n' || !partial_.text.ends_with('\r')) {
    partial_.text.push_back(static_cast<char>(byte.value));
    return;
  }
  partial_.text.pop_back();
  partial_.time = byte.time;
  partial_.clock_hz = counter_.clock_state().sysclk_hz;
  partial_.strobes = counter_.f1_input().synchroniser().strobes();
  lines_.push_back(std::move(partial_));
  partial_ = SerialLine{};
}

}  // namespace resolution_bench
