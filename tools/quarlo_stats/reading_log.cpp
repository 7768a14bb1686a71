/*
 * Reads a CSV log into Reading values and rejects the whole log at the first fault.
 * read_reading_log checks the header, then hands each record that is not an empty line to a
 * short-lived RowReader, which validates the fields one by one and raises LogError with the line
 * number. shown_digits works out the resolution of the displayed text separately; a text it can't
 * interpret leaves the reading without that detail instead of failing the row.
 */
#include "quarlo_stats/reading_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "quarlo_stats/csv_records.h"

namespace quarlo_stats {
namespace {

// In the order of Column, whose values index both these names and the fields of a record. A column
// added or moved here must change there too.
constexpr std::array<std::string_view, 9> kHeader{"time_s", "input", "value",    "unit",   "text",
                                                  "mode",   "clock", "clock_hz", "true_hz"};
enum Column { kTime, kInput, kValue, kUnit, kText, kMode, kClock, kClockHz, kTrueHz };

// By Quantity: Frequency, Period, Speed.
struct QuantityText {
  std::string_view name;
  std::string_view unit;
};
// Indexed by the numeric value of Quantity, so the entries must keep the order of its enumerators.
constexpr QuantityText kQuantityTexts[] = {{"frequency", "Hz"}, {"period", "s"}, {"speed", "rpm"}};

struct UnitQuantity {
  std::string_view unit;
  Quantity quantity;
};

constexpr UnitQuantity kUnits[] = {
    {"GHz", Quantity::Frequency}, {"MHz", Quantity::Frequency}, {"kHz", Quantity::Frequency},
    {"Hz", Quantity::Frequency},  {"mHz", Quantity::Frequency}, {"sek", Quantity::Period},
    {"ms", Quantity::Period},     {"us", Quantity::Period},     {"ns", Quantity::Period},
    {"ps", Quantity::Period},     {"Grpm", Quantity::Speed},    {"Mrpm", Quantity::Speed},
    {"krpm", Quantity::Speed},    {"rpm", Quantity::Speed},     {"mrpm", Quantity::Speed}};

constexpr std::string_view kExponents[] = {"E+9", "E+6", "E+3", "E+0", "E-3", "E-6", "E-9", "E-12"};

class RowReader {
 public:
  RowReader(const CsvRecord& record, Quantity exponent_quantity)
      : record_(record), exponent_quantity_(exponent_quantity) {}

  Reading reading() const {
    // Checked before anything else because field() indexes the record without a bounds check.
    if (record_.fields.size() != kHeader.size())
      fail(std::to_string(record_.fields.size()) + " fields, a row has " +
           std::to_string(kHeader.size()));
    Reading reading;
    reading.time_s = number(kTime);
    reading.input = input();
    reading.quantity = quantity();
    reading.value = number(kValue);
    check_mode();
    check_clock();
    // The value is dropped; the call is made for the error it raises on a bad entry. An empty
    // field is accepted, as it is for true_hz, mode and clock.
    if (!field(kClockHz).empty()) positive_number(kClockHz);
    if (!field(kTrueHz).empty()) reading.true_hz = positive_number(kTrueHz);
    reading.shown = shown_digits(field(kText));
    return reading;
  }

 private:
  const std::string& field(Column column) const { return record_.fields[column]; }

  [[noreturn]] void fail(const std::string& what) const {
    throw LogError("line " + std::to_string(record_.line) + ": " + what);
  }

  [[noreturn]] void fail_column(Column column, const std::string& what) const {
    fail(std::string(kHeader[column]) + " '" + field(column) + "' " + what);
  }

  double number(Column column) const {
    const std::string& text = field(column);
    double value = 0.0;
    // from_chars ignores the locale and stops at the first character that doesn't fit, so end must
    // reach the end of the text: "12x" is refused instead of read as 12. It also accepts "inf" and
    // "nan", hence the test for a finite value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value))
      fail_column(column, "is not a number");
    return value;
  }

  double positive_number(Column column) const {
    const double value = number(column);
    if (value <= 0.0) fail_column(column, "is not above zero");
    return value;
  }

  std::string input() const {
    if (field(kInput) != "F1" && field(kInput) != "F2") fail_column(kInput, "is neither F1 nor F2");
    return field(kInput);
  }

  Quantity quantity() const {
    const std::string& unit = field(kUnit);
    // The comparison is case-sensitive, which matters because MHz and mHz are both in the table.
    for (const UnitQuantity& known : kUnits) {
      if (known.unit == unit) return known.quantity;
    }
    if (std::find(std::begin(kExponents), std::end(kExponents), unit) != std::end(kExponents))
      return exponent_quantity_;
    fail_column(kUnit, "is not a unit of the counter");
  }

  void check_mode() const {
    const std::string& mode = field(kMode);
    if (!mode.empty() && (mode.size() != 1 || mode[0] < '0' || mode[0] > '4'))
      fail_column(kMode, "is not a mode 0 to 4");
  }

  void check_clock() const {
    const std::string& clock = field(kClock);
    if (!clock.empty() && clock != "int" && clock != "ext" && clock != "hsi")
      fail_column(kClock, "is not int, ext or hsi");
  }

  // A reference, so a RowReader must not outlive its record. read_reading_log uses it only as a
  // temporary within one loop pass.
  const CsvRecord& record_;
  Quantity exponent_quantity_;
};

bool is_empty_line(const CsvRecord& record) {
  return record.fields.size() == 1 && record.fields[0].empty();
}

void check_header(const std::optional<CsvRecord>& header) {
  if (!header) throw LogError("no header: the file is empty");
  // The four-iterator form of equal also compares the lengths, so a missing or additional column
  // fails just like a wrong name.
  if (!std::equal(header->fields.begin(), header->fields.end(), kHeader.begin(), kHeader.end())) {
    std::string expected;
    for (std::string_view name : kHeader)
      expected += (expected.empty() ? "" : ",") + std::string(name);
    throw LogError("line " + std::to_string(header->line) + ": the header is not " + expected);
  }
}

}  // namespace

// "12,34 kHz" is cut to "12,34" and rewritten as "12.34" for from_chars. That makes 4 digits with
// 2 decimals, so the last digit weighs 0.01 / 12.34, about 8.1e-4 of the value. The unit plays no
// part, since it would scale the step and the value alike. Leading zeros count as digits.
std::optional<ShownDigits> shown_digits(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first);
  const std::string_view number = text.substr(0, text.find_first_of(" E"));
  std::string readable = number[0] == '.' || number[0] == ',' ? "0" : "";
  // decimals stays at -1 until a point or comma is met, which is how a second separator is
  // noticed. For a whole number the step exponent is then clamped to 0, so "125" has a step of 1 /
  // 125.
  int digits = 0, decimals = -1;
  for (const char c : number) {
    if (c == '.' || c == ',') {
      if (decimals >= 0) return std::nullopt;
      decimals = 0;
      readable += '.';
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (decimals >= 0) ++decimals;
      readable += c;
    } else {
      return std::nullopt;
    }
  }
  double mantissa = 0.0;
  const auto [end, error] =
      std::from_chars(readable.data(), readable.data() + readable.size(), mantissa);
  // A mantissa of zero is turned away as well, because the relative step divides by it.
  if (digits == 0 || error != std::errc{} || end != readable.data() + readable.size() ||
      !(mantissa > 0.0))
    return std::nullopt;
  return ShownDigits{digits, std::pow(10.0, -std::max(decimals, 0)) / mantissa};
}

std::string_view quantity_name(Quantity quantity) {
  return kQuantityTexts[static_cast<size_t>(quantity)].name;
}

std::string_view base_unit(Quantity quantity) {
  return kQuantityTexts[static_cast<size_t>(quantity)].unit;
}

std::vector<Reading> read_reading_log(std::istream& in, Quantity exponent_quantity) {
  std::vector<Reading> readings;
  // CsvError is translated here, also when raised by a later next(), so that callers have one
  // exception type to handle for a bad log.
  try {
    CsvRecordReader records(in);
    check_header(records.next());
    while (auto record = records.next()) {
      if (!is_empty_line(*record))
        readings.push_back(RowReader(*record, exponent_quantity).reading());
    }
  } catch (const CsvError& e) {
    throw LogError(e.what());
  }
  // A stream error can end the loop in the same way as the end of the file, so it is looked for
  // afterwards to avoid returning part of a log as the whole.
  if (in.bad()) throw LogError("the file cannot be read");
  return readings;
}

}  // namespace quarlo_stats
