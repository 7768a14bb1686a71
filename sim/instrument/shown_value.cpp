/*
 * Parses a value text back into a number, its quantity and its resolution. The text is split at
 * its blank, or at its E in the exponent format, and the tail is looked up in a table that gives
 * the scale. Both formats then share read_parts(), which checks the digits strictly and scales
 * them. Text that does not fit exactly yields nothing instead of a partial value.
 */
#include "shown_value.h"

#include <charconv>
#include <cmath>

namespace sim {
namespace {

struct UnitText {
  std::string_view text;
  Quantity quantity;
  double scale;
};

// Compared whole and with case, so "mHz" and "MHz" stay apart and the order of the entries does
// not matter.
constexpr UnitText kUnits[] = {
    {"GHz", Quantity::Frequency, 1e9},  {"MHz", Quantity::Frequency, 1e6},
    {"kHz", Quantity::Frequency, 1e3},  {"Hz", Quantity::Frequency, 1.0},
    {"mHz", Quantity::Frequency, 1e-3}, {"sek", Quantity::Period, 1.0},
    {"ms", Quantity::Period, 1e-3},     {"us", Quantity::Period, 1e-6},
    {"ns", Quantity::Period, 1e-9},     {"ps", Quantity::Period, 1e-12},
    {"Grpm", Quantity::Speed, 1e9},     {"Mrpm", Quantity::Speed, 1e6},
    {"krpm", Quantity::Speed, 1e3},     {"rpm", Quantity::Speed, 1.0},
    {"mrpm", Quantity::Speed, 1e-3}};

// Digits with one point inside them (not last, and first only where
// `point_first` allows it); the digits after it.
std::optional<int> decimals_of(std::string_view number, bool point_first) {
  // "1.0000000" has its point at 1 and 9 characters, which gives 7 decimals. "1." and "100" are
  // refused here; a sign or a second point fails in the loop.
  const size_t point = number.find('.');
  if (point == std::string_view::npos || (point == 0 && !point_first) || point + 1 == number.size())
    return {};
  for (size_t i = 0; i < number.size(); ++i) {
    if (i != point && (number[i] < '0' || number[i] > '9')) return {};
  }
  return static_cast<int>(number.size() - point - 1);
}

struct Exponent {
  std::string_view text;
  double scale;
};

constexpr Exponent kExponents[] = {{"E+9", 1e9},  {"E+6", 1e6},  {"E+3", 1e3},  {"E+0", 1.0},
                                   {"E-3", 1e-3}, {"E-6", 1e-6}, {"E-9", 1e-9}, {"E-12", 1e-12}};

// The number of a value text in the unit given. Only the MHz-only format
// writes a value below 1 without its 0 («.50000000 MHz»).
std::optional<ShownValue> read_parts(std::string_view number, const UnitText& unit) {
  // The exponent format passes its exponent as the unit text, so a leading point is refused there
  // too.
  const auto decimals = decimals_of(number, unit.text == "MHz");
  if (!decimals) return std::nullopt;
  double mantissa = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), mantissa);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  // For "100.00000 ns" the mantissa is 100 with 5 decimals: the value is 1e-7 s, the last digit
  // weighs 1e-5 * 1e-9 = 1e-14 s, and 9 characters less the point make 8 digits.
  return ShownValue{unit.quantity, mantissa * unit.scale, std::pow(10.0, -*decimals) * unit.scale,
                    static_cast<int>(number.size()) - 1, mantissa};
}

std::optional<ShownValue> read_exponent_form(std::string_view text, Quantity quantity) {
  const size_t e = text.find('E');
  if (e == std::string_view::npos) return std::nullopt;
  for (const Exponent& exponent : kExponents) {
    // The whole rest from the E on must match: "1.0000000E+6" splits into "1.0000000" and "E+6",
    // while "E+6 " or "E+06" finds no entry.
    if (text.substr(e) == exponent.text)
      return read_parts(text.substr(0, e), {exponent.text, quantity, exponent.scale});
  }
  return std::nullopt;
}

}  // namespace

std::optional<ShownValue> read_shown_value(std::string_view text) {
  text = trimmed(text);
  // Split at the first blank: with two blanks in between, the unit would start with a blank and
  // match no entry.
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view unit = text.substr(blank + 1);
  for (const UnitText& u : kUnits) {
    if (u.text == unit) return read_parts(text.substr(0, blank), u);
  }
  return std::nullopt;
}

std::optional<ShownValue> read_shown_value(std::string_view text, Quantity exponent_quantity) {
  // The unit format is tried first, and there the quantity comes from the unit; exponent_quantity
  // counts only when that fails.
  const auto value = read_shown_value(text);
  return value ? value : read_exponent_form(trimmed(text), exponent_quantity);
}

}  // namespace sim
