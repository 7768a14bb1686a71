// The log reader: the header, every unit of the counter, the optional
// columns, and a malformed row named by its line.
#include "quarlo_stats/reading_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quarlo_stats {
namespace {

const std::string kHeader = "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz\n";

// The quantity matters for units in exponent form, such as E-9; a unit such as Hz or ms names its
// own, so tests of those leave the default.
std::vector<Reading> read_log(const std::string& text,
                              Quantity exponent_quantity = Quantity::Frequency) {
  std::istringstream in(text);
  return read_reading_log(in, exponent_quantity);
}

// A log that parses gives "no error", so a case that should have failed shows up as a plain
// mismatch of two strings.
std::string log_error(const std::string& text) {
  try {
    read_log(text);
  } catch (const LogError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ReadingLog, RowsOfTheSimulatorAndOfTheSerialReader) {
  const std::vector<Reading> readings =
      read_log(kHeader +
               "4.407984000,F1,999998.00000000012,kHz,999.99800 kHz,2,ext,10000000,1000000\n"
               "1718000000.250000,F2,0.5,Hz,\"0.5000000 Hz\",,,,\n");
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_DOUBLE_EQ(readings[0].time_s, 4.407984);
  EXPECT_EQ(readings[0].input, "F1");
  EXPECT_EQ(readings[0].quantity, Quantity::Frequency);
  // The value column is already in the base unit: the kHz beside it does not scale it, though the
  // text shows 999.99800.
  EXPECT_DOUBLE_EQ(readings[0].value, 999998.00000000012);
  EXPECT_EQ(readings[0].true_hz, 1e6);
  EXPECT_DOUBLE_EQ(readings[1].time_s, 1718000000.25);
  EXPECT_EQ(readings[1].input, "F2");
  EXPECT_EQ(readings[1].value, 0.5);
  // An empty last column means no true frequency, not one of zero.
  EXPECT_FALSE(readings[1].true_hz);
}

TEST(ReadingLog, TheUnitTellsTheQuantityOrTheExponentFormTakesTheGivenOne) {
  struct Case {
    std::vector<std::string> units;
    Quantity exponent_quantity;
    Quantity quantity;
  };
  // Where the unit names the quantity, the given one differs from the expected one on purpose: a
  // reader that took the given one for "kHz" would return Speed and fail. The exponent rows expect
  // exactly what was given.
  const Case cases[] = {
      {{"GHz", "MHz", "kHz", "Hz", "mHz"}, Quantity::Speed, Quantity::Frequency},
      {{"sek", "ms", "us", "ns", "ps"}, Quantity::Frequency, Quantity::Period},
      {{"Grpm", "Mrpm", "krpm", "rpm", "mrpm"}, Quantity::Period, Quantity::Speed},
      {{"E+9", "E+6", "E+3", "E+0", "E-3", "E-6", "E-9", "E-12"},
       Quantity::Period,
       Quantity::Period},
      {{"E+6"}, Quantity::Frequency, Quantity::Frequency},
      {{"E-3"}, Quantity::Speed, Quantity::Speed},
  };
  for (const Case& c : cases) {
    for (const std::string& unit : c.units) {
      SCOPED_TRACE(unit);
      const auto readings = read_log(kHeader + "1,F1,2," + unit + ",x,,,,\n", c.exponent_quantity);
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_EQ(readings[0].quantity, c.quantity);
    }
  }
}

TEST(ReadingLog, TheTextGivesTheDigitsShownAndTheWeightOfTheLast) {
  struct Case {
    const char* text;
    std::optional<ShownDigits> shown;
  };
  // The step is the weight of the last digit divided by the number shown, so the unit and the
  // exponent cancel out. "100.00000 ns" has 8 digits and a last place of 1e-5: 1e-5 / 100 = 1e-7.
  // ".50000000" gives 1e-8 / 0.5 = 2e-8, and "2.5000000E+6" gives 1e-7 / 2.5 = 4e-8.
  for (const Case& c : std::vector<Case>{
           {"1.0000000 MHz", ShownDigits{8, 1e-7}},
           {" 100.00000 ns   ", ShownDigits{8, 1e-7}},
           {"999.999999995 kHz", ShownDigits{12, 1e-9 / 999.999999995}},
           {"1,0000000 MHz", ShownDigits{8, 1e-7}},  // the decimal comma
           {".50000000 MHz", ShownDigits{8, 2e-8}},  // MHz only, below 1 MHz
           {"2.5000000E+6", ShownDigits{8, 4e-8}},
           {"Ueberlauf", std::nullopt},
           {"", std::nullopt},
           {"0.0000000 Hz", std::nullopt},  // no weight relative to 0
           {"1.0.0 Hz", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    const auto shown = shown_digits(c.text);
    ASSERT_EQ(shown.has_value(), c.shown.has_value());
    // Both sides are empty here, and reading through an empty optional would be undefined.
    if (!shown) continue;
    EXPECT_EQ(shown->digits, c.shown->digits);
    EXPECT_NEAR(shown->relative_step, c.shown->relative_step, c.shown->relative_step * 1e-12);
  }
  // A text without digits does not reject its row: the second reading is kept, without shown
  // digits.
  const auto readings = read_log(kHeader + "1,F1,1e6,MHz,1.0000000 MHz,,,,\n1,F1,1e6,MHz,x,,,,\n");
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0].shown->digits, 8);
  EXPECT_FALSE(readings[1].shown);
}

// The carriage return has to go before the fields are split: left in place it would spoil the
// match of the header and turn the empty true_hz at the end of a row into text.
TEST(ReadingLog, EmptyLinesAndCrLfLineEnds) {
  const auto readings = read_log(
      "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz\r\n\r\n"
      "1,F1,2,Hz,2.0000000 Hz,,,,\r\n\r\n2,F1,3,Hz,3.0000000 Hz,,,,\r\n");
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[1].value, 3.0);
}

TEST(ReadingLog, AFileWithoutTheHeader) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string expected = "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz";
  // The header has to match as a whole, so a shortened one and one with an extra column are both
  // refused. Empty input has no line to name and gets a message of its own.
  const Case cases[] = {
      {"", "no header: the file is empty"},
      {"1,F1,2,Hz,x,,,,\n", "line 1: the header is not " + expected},
      {"time_s,input,value,unit,text\n", "line 1: the header is not " + expected},
      {expected + ",extra\n", "line 1: the header is not " + expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(log_error(c.text), c.message);
  }
}

TEST(ReadingLog, AMalformedRowIsNamedByItsLine) {
  struct Case {
    std::string row;
    std::string message;
  };
  // Each row breaks one rule. Some would pass a looser parser: "inf" is a number to the C library,
  // " 2" has a leading blank, "hz" differs in case alone, and "01" equals 1 but is not written as
  // a mode.
  const Case cases[] = {
      {"2,F1,2,Hz,x,,,\n", "line 3: 8 fields, a row has 9"},
      {"2,F1,2,Hz,x,,,,,\n", "line 3: 10 fields, a row has 9"},
      {"now,F1,2,Hz,x,,,,\n", "line 3: time_s 'now' is not a number"},
      {",F1,2,Hz,x,,,,\n", "line 3: time_s '' is not a number"},
      {"2,F3,2,Hz,x,,,,\n", "line 3: input 'F3' is neither F1 nor F2"},
      {"2,F1,2.5.1,Hz,x,,,,\n", "line 3: value '2.5.1' is not a number"},
      {"2,F1,inf,Hz,x,,,,\n", "line 3: value 'inf' is not a number"},
      {"2,F1, 2,Hz,x,,,,\n", "line 3: value ' 2' is not a number"},
      {"2,F1,2,hz,x,,,,\n", "line 3: unit 'hz' is not a unit of the counter"},
      {"2,F1,2,E+2,x,,,,\n", "line 3: unit 'E+2' is not a unit of the counter"},
      {"2,F1,2,Hz,x,5,,,\n", "line 3: mode '5' is not a mode 0 to 4"},
      {"2,F1,2,Hz,x,01,,,\n", "line 3: mode '01' is not a mode 0 to 4"},
      {"2,F1,2,Hz,x,,pll,,\n", "line 3: clock 'pll' is not int, ext or hsi"},
      {"2,F1,2,Hz,x,,,0,\n", "line 3: clock_hz '0' is not above zero"},
      {"2,F1,2,Hz,x,,,,-1e6\n", "line 3: true_hz '-1e6' is not above zero"},
      {"2,F1,2,Hz,\"x,,,,\n", "line 3: a quoted field is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(log_error(kHeader + "1,F1,2,Hz,x,0,int,1e7,2\n" + c.row), c.message);
  }
}

}  // namespace
}  // namespace quarlo_stats
