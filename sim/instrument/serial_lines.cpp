/*
 * Collects received bytes into a partial line and hands it out when LF arrives; serial_lines()
 * runs a whole record through one such splitter.
 */
#include "serial_lines.h"

namespace sim {

std::optional<SerialLine> SerialLineSplitter::take(const ReceivedByte& byte) {
  if (byte.value != '\n') {
    partial_.text.push_back(static_cast<char>(byte.value));
    partial_.framing_error = partial_.framing_error || byte.framing_error;
    return std::nullopt;
  }
  SerialLine line = std::move(partial_);
  // A moved-from string has no specified content and the framing flag would survive the move, so
  // the next line starts from a fresh object.
  partial_ = SerialLine{};
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  line.time = byte.time;
  line.framing_error = line.framing_error || byte.framing_error;
  return line;
}

std::vector<SerialLine> serial_lines(std::span<const ReceivedByte> bytes) {
  std::vector<SerialLine> lines;
  SerialLineSplitter splitter;
  for (const ReceivedByte& byte : bytes) {
    if (auto line = splitter.take(byte)) lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace sim
