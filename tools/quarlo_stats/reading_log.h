// The counter's log of results: a CSV file with the header
// time_s,input,value,unit,text,mode,clock,clock_hz,true_hz and one row per result.
#pragma once

#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarlo_stats {

enum class Quantity { Frequency, Period, Speed };

std::string_view quantity_name(Quantity quantity);  // "frequency", "period", "speed"
std::string_view base_unit(Quantity quantity);      // "Hz", "s", "rpm"

// The digits of a reading's text and the weight of its last digit relative to
// the value: «1.0000000 MHz» 8 digits, 1e-7; « .50000000 MHz» 8 digits, 2e-8.
struct ShownDigits {
  int digits = 0;
  double relative_step = 0.0;
};

// Nothing for a text that holds no number as the counter writes it.
std::optional<ShownDigits> shown_digits(std::string_view text);

struct Reading {
  double time_s = 0.0;
  std::string input;  // "F1" or "F2"
  Quantity quantity = Quantity::Frequency;
  double value = 0.0;  // in the base unit of the quantity
  std::optional<double> true_hz;
  std::optional<ShownDigits> shown;  // from the text column
};

// Its text starts with "line N: " where a line is to blame.
class LogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// All rows of the log. A unit in the exponent form (E+6) does not tell the
// quantity; such rows are taken as `exponent_quantity`. The columns mode,
// clock and clock_hz are checked but not kept; the text gives the digits
// shown. Empty lines are passed over.
std::vector<Reading> read_reading_log(std::istream& in, Quantity exponent_quantity);

}  // namespace quarlo_stats
