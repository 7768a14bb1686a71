// The counter's serial output as lines: every line it sends ends with CR LF. A
// line ends at its LF; a CR right before the LF is no part of it. A line keeps
// the time its LF arrived and whether any of its bytes had a low stop bit.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/serial_host.h"

namespace sim {

struct SerialLine {
  std::string text;  // without CR LF
  Picoseconds time = 0;
  bool framing_error = false;
};

class SerialLineSplitter {
 public:
  // Takes the next byte; a line when it ends there.
  std::optional<SerialLine> take(const ReceivedByte& byte);
  // What came since the last line end.
  const std::string& unfinished() const { return partial_.text; }

 private:
  SerialLine partial_;
};

// The lines of a record of received bytes; an unfinished end is left out.
std::vector<SerialLine> serial_lines(std::span<const ReceivedByte> bytes);

}  // namespace sim
