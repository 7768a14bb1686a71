// The values a soak run sees the counter show and send, judged against the
// input present: F1 on display rows 1 and 2 and on the serial line, F2 (the
// 1-PPS receiver's pulses, 1 Hz) on row 4. After a change of the input, a
// restart of the measurement or a power-on, values count again once a settling
// time has passed; before that any value is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "serial_lines.h"
#include "shown_value.h"
#include "soak_checks.h"

namespace soak {

// What a value text must show: the input's frequency (none: no input, so no
// value may show), the quantity its exponent form stands for, the pulses per
// revolution of a speed, whether the decimal separator is a comma, and the
// relative error the measurement may add to one unit of the last digit.
struct Expectation {
  std::optional<double> hz;
  sim::Quantity exponent_quantity = sim::Quantity::Frequency;
  double pulses_per_revolution = 1.0;
  bool decimal_comma = false;
  double relative_error = 0.0;
};

enum class Verdict { NoValue, Right, Wrong };

// A text that reads as no value (a heading, «Ueberlauf», a text cut at the
// display's edge) is NoValue, whatever the input.
Verdict judge(std::string_view text, const Expectation& expected);

// The relative error of a value measured over `seconds`: four periods of the
// slowest time base the counter measures with (150 MHz), and what a 1-PPS
// calibration of ideal references may leave (2e-8).
double relative_error_over(double seconds);

// Judges every value text as the firmware hands it over and every serial line
// as it ends, against the inputs the run has set; a wrong one fails the check
// "shown values" (rows 1 and 2), "F2 values" (row 4) or "sent values". The
// display function, number format, pulses per revolution, gate time and serial
// channel are the firmware's at that moment.
class ValueWatch {
 public:
  // From a change of the 1-PPS receiver to a value of it: a time-out of F2 (5
  // s) and two pulses.
  static constexpr sim::Picoseconds kF2Settle = 7 * sim::kSecond;

  explicit ValueWatch(CheckBook& book) : book_(book) {}

  // The input on F1 from now on (none: off); its values count from `from`.
  void f1_input(std::optional<double> hz, sim::Picoseconds from);
  // Whether the receiver sends its pulses from now on; F2 values count from `from`.
  void pps(bool sending, sim::Picoseconds from);
  // Both count again only from `from` (a restart of the measurements).
  void quiet_until(sim::Picoseconds from);
  // A power cut: the line being sent is lost.
  void cut() { line_ = {}; }

  void shown(int row, std::string_view text, sim::Picoseconds at);
  void received(const sim::ReceivedByte& byte, sim::Picoseconds at);

  struct Counts {
    uint64_t shown = 0;  // F1 values judged right on rows 1 and 2
    uint64_t sent = 0;
    uint64_t f2 = 0;
    uint64_t unread = 0;  // value texts that read as no value while they counted
  };
  const Counts& counts() const { return counts_; }

 private:
  Expectation f1_expectation(int row, sim::Picoseconds at);
  Expectation f2_expectation() const;
  void take(Verdict verdict, uint64_t& right, std::string_view check, std::string_view text,
            sim::Picoseconds at);
  double gate_seconds(sim::Picoseconds at);

  CheckBook& book_;
  std::optional<double> f1_hz_;
  bool pps_sending_ = false;
  sim::Picoseconds f1_from_ = sim::kNever;
  sim::Picoseconds f2_from_ = sim::kNever;
  // The gate time last seen, and the shorter one a value may still come from.
  uint64_t gate_ms_ = 0;
  uint64_t shorter_gate_ms_ = 0;
  sim::Picoseconds shorter_gate_until_ = 0;
  sim::SerialLineSplitter line_;
  Counts counts_;
};

}  // namespace soak
