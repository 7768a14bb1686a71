// Every F1 and F2 result as a row of a CSV file, flushed as it goes:
//   time_s,input,value,unit,text,mode,clock,clock_hz,true_hz
// the simulated time the firmware handed the text to the display, F1 or F2,
// the reading in Hz, s or rpm, the unit and the text as shown, the resolution
// mode, the reference in use (int, ext) and the time base in Hz, and the true
// frequency of the input in the simulation. In the display function that shows
// frequency and period of F1, the period line is the same result and is left
// out; texts that are no value («Ueberlauf») are left out too.
//
// The firmware sends each result of one input on the serial line as well (F1
// with .1R to .3R, F2 with .4R), F1's just before it shows it, F2's just after:
// a text the display's width cut is completed from the text sent for the same
// result, with all its digits (said once on standard error; without such a
// text the cut result is left out, said once too). A result sent while the
// menu holds the value lines is logged from the text sent, at its time.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "instrument.h"
#include "shown_value.h"

namespace quarlo_sim {

class ResultLog {
 public:
  static constexpr const char* kHeader = "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz";

  // Creates or truncates `path` and writes the header.
  ResultLog(sim::Instrument& instrument, const std::string& path);
  ~ResultLog();
  ResultLog(const ResultLog&) = delete;
  ResultLog& operator=(const ResultLog&) = delete;

 private:
  // One result as the firmware handed it over, and what the log knows of it.
  struct Result {
    sim::Picoseconds time = 0;
    bool f2 = false;
    sim::Quantity quantity = sim::Quantity::Frequency;
    std::string text;  // without the blanks that centre it
    std::optional<sim::ShownValue> value;
    unsigned mode = 0;
    bool external = false;
    double clock_hz = 0.0;
    std::optional<double> true_hz;
  };

  void take_shown(int row, std::string_view text);
  void take_sent(std::string_view text);
  Result result_now(bool f2, sim::Quantity quantity, std::string_view text) const;
  std::optional<double> true_hz(bool f2) const;
  void complete_or_leave_out(Result& result, const std::optional<std::string>& sent);
  void write_waiting();
  void write(const Result& result);

  sim::Instrument& instrument_;
  std::FILE* file_;
  // F1's sent text waiting for the display (logged alone when none comes), or
  // F2's cut result waiting for its sent text.
  std::optional<Result> waiting_;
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
