// Every F1 and F2 result as a row of a CSV file, flushed as it goes:
//   time_s,input,value,unit,text,mode,clock,clock_hz,true_hz
// the simulated time the firmware handed the text to the display, F1 or F2,
// the reading in Hz, s or rpm, the unit and the text as shown, the resolution
// mode, the reference in use (int, ext) and the time base in Hz, and the true
// frequency of the input in the simulation. In the display function that shows
// frequency and period of F1, the period line is the same result and is left
// out; texts that are no value («Ueberlauf») are left out too. A text the
// display's width cut is completed from the serial line that sends the same
// result with all its digits; with no such line (the serial output sends
// another value) it is left out. Both are said once on standard error. Nothing
// is shown, and so nothing logged, while the menu holds the value lines.
#pragma once

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "instrument.h"
#include "serial_lines.h"
#include "shown_value.h"

namespace quarlo_sim {

class ResultLog {
 public:
  static constexpr const char* kHeader = "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz";

  // Creates or truncates `path` and writes the header.
  ResultLog(sim::Instrument& instrument, const std::string& path);
  // Results still waiting for their serial line are left out.
  ~ResultLog();
  ResultLog(const ResultLog&) = delete;
  ResultLog& operator=(const ResultLog&) = delete;

  // One result as the firmware handed it over; `value` none while its text,
  // cut by the display, waits for the serial line that completes it.
  struct Result {
    sim::Picoseconds time = 0;
    int row = 0;
    sim::Quantity quantity = sim::Quantity::Frequency;
    std::string text;  // without the blanks that centre it
    std::optional<sim::ShownValue> value;
    unsigned mode = 0;
    bool external = false;
    double clock_hz = 0.0;
    std::optional<double> true_hz;
  };

 private:
  void take(int row, std::string_view text);
  void take_line(const sim::SerialLine& line);
  Result result_now(int row, sim::Quantity quantity) const;
  std::optional<double> true_hz(bool f2) const;
  bool serial_line_carries(const Result& result) const;
  bool complete(Result& result, std::string_view line);
  void give_up(const Result& result);
  void write_ready();
  void write(const Result& result);

  sim::Instrument& instrument_;
  std::FILE* file_;
  std::deque<Result> results_;  // in the order handed over, written from the front
  sim::SerialLineSplitter lines_;
  size_t listener_;
  std::optional<std::string> line_since_last_result_;
  bool told_completed_ = false;
  bool told_left_out_ = false;
};

// A field as CSV writes it: quoted when it holds a comma, a quote or blanks at
// its ends, quotes doubled.
std::string csv_field(std::string_view text);

// The value of a result's text as the counter shows and sends it: the decimal
// comma taken as a point, and the MHz-only form that blanks the zero in front
// of the point (« .50000000 MHz») read as 0.5 MHz.
std::optional<sim::ShownValue> read_result_text(std::string_view text, sim::Quantity quantity);

}  // namespace quarlo_sim
