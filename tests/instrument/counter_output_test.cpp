// Reading the counter's output back: its serial lines and its value texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial_lines.h"
#include "shown_value.h"

namespace sim {
namespace {

// Byte i of the text gets the time first + 10 * i and no framing error, so each byte's instant is
// distinct and a test can tell which byte a line took its time from.
std::vector<ReceivedByte> bytes_of(const std::string& text, Picoseconds first = 1000) {
  std::vector<ReceivedByte> bytes;
  for (const char c : text)
    bytes.push_back({static_cast<uint8_t>(c), first + 10 * bytes.size(), false});
  return bytes;
}

TEST(SerialLines, EndAtLineFeedWithTheirTimeAndWithoutTheCarriageReturn) {
  std::vector<ReceivedByte> bytes = bytes_of("A1000\r\n1.0000000 MHz\r\nno end\nhalf");
  bytes[8].framing_error = true;  // inside the second line
  const auto lines = serial_lines(bytes);
  // The trailing "half" has no line feed, so it must not count as a line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "A1000");
  // Index 6 is the line feed after "A1000" and the carriage return, received at 1000 + 10 * 6 =
  // 1060.
  EXPECT_EQ(lines[0].time, bytes[6].time);
  EXPECT_FALSE(lines[0].framing_error);
  EXPECT_EQ(lines[1].text, "1.0000000 MHz");
  EXPECT_TRUE(lines[1].framing_error);
  EXPECT_EQ(lines[2].text, "no end");  // a bare LF ends a line too

  // Fed the same bytes one at a time, the splitter must still hold the text after the last line
  // feed.
  SerialLineSplitter splitter;
  for (const ReceivedByte& b : bytes) splitter.take(b);
  EXPECT_EQ(splitter.unfinished(), "half");
}

// The value and last_digit are in the base unit: "12.345 mHz" ends in a step of 0.001 mHz, so
// last_digit is 1e-6 and digits is 5, the point not counted.
struct ValueCase {
  const char* text;
  Quantity quantity;
  double value;
  double last_digit;
  int digits;
};

TEST(ShownValue, ReadsEveryUnitCentredOrNot) {
  for (const ValueCase& c : std::vector<ValueCase>{
           {"1.0000000 MHz", Quantity::Frequency, 1e6, 1e-1, 8},
           {" 100.00000 ns   ", Quantity::Period, 100e-9, 1e-14, 8},
           {"999.999998500 Hz ", Quantity::Frequency, 999.9999985, 1e-9, 12},
           {"3.0000000 krpm", Quantity::Speed, 3000.0, 1e-4, 8},
           {"12.345 mHz", Quantity::Frequency, 12.345e-3, 1e-6, 5},
           {"1.5 sek", Quantity::Period, 1.5, 0.1, 2},
           // The MHz-only format blanks the 0 of a value below 1 MHz.
           {" .98413351 MHz ", Quantity::Frequency, 984133.51, 1e-2, 8},
       }) {
    SCOPED_TRACE(c.text);
    const auto shown = read_shown_value(c.text);
    // An ASSERT leaves the whole test on failure, so the dereferences below never meet an empty
    // result.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->quantity, c.quantity);
    EXPECT_DOUBLE_EQ(shown->value, c.value);
    EXPECT_DOUBLE_EQ(shown->last_digit, c.last_digit);
    EXPECT_EQ(shown->digits, c.digits);
  }
}

// An exponent text names no unit, so the caller supplies the quantity; a unit in the text wins
// over it, as "1.0000000 MHz" read with Period stays a Frequency. The text inside read is left
// empty because nothing compares it.
struct ExponentCase {
  const char* text;
  Quantity exponent_quantity;
  std::optional<ValueCase> read;  // none: no value
};

TEST(ShownValue, ReadsTheExponentFormAsTheQuantityGiven) {
  for (const ExponentCase& c : std::vector<ExponentCase>{
           {"1.0000000E+6", Quantity::Frequency, ValueCase{"", Quantity::Frequency, 1e6, 1e-1, 8}},
           {" 100.00000E-9   ", Quantity::Period,
            ValueCase{"", Quantity::Period, 100e-9, 1e-14, 8}},
           {"3.0000000E+3", Quantity::Speed, ValueCase{"", Quantity::Speed, 3000.0, 1e-4, 8}},
           {"1.500E-12", Quantity::Period, ValueCase{"", Quantity::Period, 1.5e-12, 1e-15, 4}},
           {"1.0000000 MHz", Quantity::Period, ValueCase{"", Quantity::Frequency, 1e6, 1e-1, 8}},
           {"1.0E+7", Quantity::Frequency, std::nullopt},
           {"1.0E6", Quantity::Frequency, std::nullopt},
           {"E+6", Quantity::Frequency, std::nullopt},
           {"1.0E+6 Hz", Quantity::Frequency, std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    const auto shown = read_shown_value(c.text, c.exponent_quantity);
    // Once both sides agree, a present result also means c.read holds a value.
    ASSERT_EQ(shown.has_value(), c.read.has_value());
    if (!shown) continue;
    EXPECT_EQ(shown->quantity, c.read->quantity);
    EXPECT_DOUBLE_EQ(shown->value, c.read->value);
    EXPECT_DOUBLE_EQ(shown->last_digit, c.read->last_digit);
    EXPECT_EQ(shown->digits, c.read->digits);
  }
}

// "1.0000000E+6" is refused here because no quantity is passed along with it.
TEST(ShownValue, RefusesWhatIsNoValue) {
  for (const char* text :
       {"Ueberlauf", "   Signal?     ", "  Frequenz F1   ", "1. MHz", ".5 kHz", "12 MHz", "1.0 XHz",
        "1.0.0 Hz", "-1.0 Hz", "1.0MHz", "", "1.0000000E+6", ". MHz"}) {
    EXPECT_FALSE(read_shown_value(text)) << "«" << text << "»";
  }
}

}  // namespace
}  // namespace sim
