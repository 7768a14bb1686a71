#include "frequency_line.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace resolution_bench {
namespace {

struct Unit {
  std::string_view text;
  double hz;
};

constexpr std::array<Unit, 5> kUnits{{
    {" GHz", 1e9},
    {" MHz", 1e6},
    {" kHz", 1e3},
    {" Hz ", 1.0},
    {" mHz", 1e-3},
}};

[[noreturn]] void garbled(std::string_view line, const char* why) {
  throw std::runtime_error("garbled result line '" + std::string(line) + "': " + why);
}

const Unit& unit_of(std::string_view line) {
  for (const Unit& unit : kUnits) {
    if (line.ends_with(unit.text)) return unit;
  }
  garbled(line, "no frequency unit");
}

// Digits and one point, the point neither first nor last; returns the digits after it.
int decimals_of(std::string_view number, std::string_view line) {
  const size_t point = number.find('.');
  if (point == std::string_view::npos || point == 0 || point + 1 == number.size())
    garbled(line, "no decimal point inside the number");
  for (size_t i = 0; i < number.size(); ++i) {
    if (i != point && !std::isdigit(static_cast<unsigned char>(number[i])))
      garbled(line, "a character that is no digit");
  }
  return static_cast<int>(number.size() - point - 1);
}

}  // namespace

ShownFrequency parse_frequency_line(std::string_view line) {
  const Unit& unit = unit_of(line);
  const std::string_view number = line.substr(0, line.size() - unit.text.size());
  const int decimals = decimals_of(number, line);
  double mantissa = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), mantissa);
  if (error != std::errc{} || end != number.data() + number.size())
    garbled(line, "the number does not read");
  if (mantissa < 1.0 || mantissa >= 1000.0) garbled(line, "the number is outside 1 to 999");
  ShownFrequency shown;
  shown.hz = mantissa * unit.hz;
  shown.step_hz = std::pow(10.0, -decimals) * unit.hz;
  shown.digits = static_cast<int>(number.size()) - 1;
  return shown;
}

}  // namespace resolution_bench
