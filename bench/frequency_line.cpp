/*
 * Parses a counter line into a frequency and throws, quoting the line, when it holds anything
 * else.
 */
#include "frequency_line.h"

#include <stdexcept>
#include <string>

#include "shown_value.h"

namespace resolution_bench {

ShownFrequency parse_frequency_line(std::string_view line) {
  const auto shown = sim::read_shown_value(line);
  const auto garbled = [&](const char* why) {
    return std::runtime_error("garbled result line '" + std::string(line) + "': " + why);
  };
  if (!shown || shown->quantity != sim::Quantity::Frequency) throw garbled("no frequency value");
  // The unit carries the scale, so 1 MHz passes as 1.0 MHz, while 1000 kHz is rejected.
  if (shown->number < 1.0 || shown->number >= 1000.0)
    throw garbled("the number is outside 1 to 999");
  return {shown->value, shown->last_digit, shown->digits};
}

}  // namespace resolution_bench
