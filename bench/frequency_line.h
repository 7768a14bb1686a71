// The frequency line the counter sends for every shown F1 result, for example
// "1.00000150000 MHz" or "999.999998500 Hz ": digits with one decimal point,
// a blank and the unit. Anything else is a garbled line and throws.
#pragma once

#include <string_view>

namespace resolution_bench {

struct ShownFrequency {
  double hz = 0.0;
  double step_hz = 0.0;  // the value of one unit in the last shown digit
  int digits = 0;
};

// Throws std::runtime_error naming the line when it is not a frequency line.
ShownFrequency parse_frequency_line(std::string_view line);

}  // namespace resolution_bench
