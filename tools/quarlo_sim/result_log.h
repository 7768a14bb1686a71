// Every F1 and F2 result as a row of a CSV file, flushed as it goes:
//   time_s,input,value,unit,text,mode,clock,clock_hz,true_hz
// the simulated time the firmware handed the text to the display, F1 or F2,
// the reading in Hz, s or rpm, the unit and the text as shown, the resolution
// mode, the reference in use (int, ext) and the time base in Hz, and the true
// frequency of the input in the simulation. In the display function that shows
// frequency and period of F1, the period line is the same result and is left
// out; texts that are no value («Ueberlauf») are left out too, and so are texts
// cut by the display's width (said once on standard error). Nothing is shown,
// and so nothing logged, while the menu holds the value lines.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "instrument.h"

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
  void take(int row, std::string_view text);
  std::optional<double> true_hz(bool f2) const;
  void tell_once_if_cut(std::string_view text);

  sim::Instrument& instrument_;
  std::FILE* file_;
  bool told_cut_ = false;
};

// A field as CSV writes it: quoted when it holds a comma, a quote or blanks at
// its ends, quotes doubled.
std::string csv_field(std::string_view text);

}  // namespace quarlo_sim
