/*
 * Bytes pushed by the serial port are joined into lines and queued in order of arrival until the
 * owner takes them.
 */
#include "serial_line_listener.h"

namespace resolution_bench {

SerialLineListener::SerialLineListener(sim::Instrument& counter)
    : counter_(counter),
      handle_(counter.serial().add_listener([this](const sim::ReceivedByte& b) { on_byte(b); })) {}

// The callback holds this object's address, so it must go first; the counter has to outlive the
// listener.
SerialLineListener::~SerialLineListener() {
  counter_.serial().remove_listener(handle_);
}

std::optional<SerialLine> SerialLineListener::take() {
  if (lines_.empty()) return std::nullopt;
  // Moved out before the pop, which destroys the front element.
  SerialLine line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

// The snapshot is taken at the line's end.
void SerialLineListener::on_byte(const sim::ReceivedByte& byte) {
  auto line = splitter_.take(byte);
  if (!line) return;
  lines_.push_back({std::move(*line), counter_.clock_state().sysclk_hz,
                    counter_.f1_input().synchroniser().strobes()});
}

}  // namespace resolution_bench
