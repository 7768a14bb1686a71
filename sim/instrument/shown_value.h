// A value text of the counter read back, as the display and the serial lines
// show it: digits with one decimal point, a blank and a unit, maybe centred in
// blanks («1.0000000 MHz», « 100.00000 ns   », «3.0000000 krpm»; the MHz-only
// format leaves out the 0 of a value below 1: « .50000000 MHz»). The value in
// Hz, seconds or rpm, the weight of its last digit and the digits shown.
#pragma once

#include <optional>
#include <string_view>

namespace sim {

enum class Quantity { Frequency, Period, Speed };

struct ShownValue {
  Quantity quantity;
  double value;
  double last_digit;  // the value of one unit in the last digit
  int digits;
  double number;  // as written, in its unit
};

// Nothing for any other text (a header, «Ueberlauf», a garbled line).
std::optional<ShownValue> read_shown_value(std::string_view text);
// The same, also for the exponent format («1.0000000E+6», «100.00000E-9»),
// whose text does not tell the quantity: it is `exponent_quantity`.
std::optional<ShownValue> read_shown_value(std::string_view text, Quantity exponent_quantity);

// A display row or value text without the blanks that centre it.
constexpr std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace sim
