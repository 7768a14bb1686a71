// Collects the lines the counter sends, each with what the board showed at the
// instant its line end arrived: the system clock and the number of capture
// strobes so far. Differences between two lines then give the clock and the
// captures of the window in between.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "instrument.h"
#include "serial_lines.h"

namespace resolution_bench {

struct SerialLine : sim::SerialLine {
  double clock_hz = 0.0;
  uint64_t strobes = 0;
};

class SerialLineListener {
 public:
  explicit SerialLineListener(sim::Instrument& counter);
  ~SerialLineListener();
  SerialLineListener(const SerialLineListener&) = delete;
  SerialLineListener& operator=(const SerialLineListener&) = delete;

  bool has_line() const { return !lines_.empty(); }
  std::optional<SerialLine> take();

 private:
  void on_byte(const sim::ReceivedByte& byte);

  sim::Instrument& counter_;
  size_t handle_;
  sim::SerialLineSplitter splitter_;
  std::deque<SerialLine> lines_;
};

}  // namespace resolution_bench
