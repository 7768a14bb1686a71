// Result lines and value texts of the counter read back: the lines with their
// arrival times on the wire, and a value text as a number with the weight of
// its last digit, so that a test can say how close a shown value is.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument.h"

namespace f1_system {

// A line as it arrived: its text without CR LF, and the time of its LF.
struct TimedLine {
  std::string text;
  sim::Picoseconds at;
};

inline std::vector<TimedLine> timed_lines(const sim::SerialHost& serial) {
  std::vector<TimedLine> lines;
  std::string text;
  for (const sim::ReceivedByte& byte : serial.received_bytes()) {
    if (byte.value == '\n' && !text.empty() && text.back() == '\r') {
      text.pop_back();
      lines.push_back({text, byte.time});
      text.clear();
    } else {
      text.push_back(static_cast<char>(byte.value));
    }
  }
  return lines;
}

enum class Quantity { Frequency, Period, Speed };

// A value text read back: the value in Hz, s or rpm, and the weight of its last digit.
struct Reading {
  Quantity quantity;
  double value;
  double last_digit;
};

struct UnitText {
  std::string_view text;
  Quantity quantity;
  double scale;
};

inline constexpr UnitText kUnits[] = {
    {"GHz", Quantity::Frequency, 1e9},  {"MHz", Quantity::Frequency, 1e6},
    {"kHz", Quantity::Frequency, 1e3},  {"Hz", Quantity::Frequency, 1.0},
    {"mHz", Quantity::Frequency, 1e-3}, {"sek", Quantity::Period, 1.0},
    {"ms", Quantity::Period, 1e-3},     {"us", Quantity::Period, 1e-6},
    {"ns", Quantity::Period, 1e-9},     {"ps", Quantity::Period, 1e-12},
    {"Grpm", Quantity::Speed, 1e9},     {"Mrpm", Quantity::Speed, 1e6},
    {"krpm", Quantity::Speed, 1e3},     {"rpm", Quantity::Speed, 1.0},
    {"mrpm", Quantity::Speed, 1e-3}};

inline std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "1.0000000 MHz", " 100.00000 ns   " and the like; nullopt for any other text.
inline std::optional<Reading> read_value(std::string_view text) {
  text = trimmed(text);
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string number(text.substr(0, blank));
  const std::string_view unit = text.substr(blank + 1);
  const size_t point = number.find('.');
  if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
      point == std::string::npos || number.find('.', point + 1) != std::string::npos)
    return std::nullopt;
  for (const UnitText& u : kUnits) {
    if (u.text != unit) continue;
    const double decimals = static_cast<double>(number.size() - point - 1);
    return Reading{u.quantity, std::strtod(number.c_str(), nullptr) * u.scale,
                   std::pow(10.0, -decimals) * u.scale};
  }
  return std::nullopt;
}

// The text shows `truth` within one unit of its last digit, plus `resolution`
// (relative) where the measuring method itself resolves no finer.
inline ::testing::AssertionResult shows(std::string_view text, Quantity quantity, double truth,
                                        double resolution = 0.0) {
  const std::optional<Reading> reading = read_value(text);
  if (!reading || reading->quantity != quantity)
    return ::testing::AssertionFailure() << "«" << text << "» is no value of the wanted kind";
  // The decimal text parsed back is exact to a few parts in 1e16 only.
  const double tolerance = reading->last_digit * (1.0 + 1e-9) + resolution * truth;
  if (std::abs(reading->value - truth) > tolerance)
    return ::testing::AssertionFailure()
           << "«" << text << "» is not " << truth << " within " << tolerance;
  return ::testing::AssertionSuccess();
}

}  // namespace f1_system
