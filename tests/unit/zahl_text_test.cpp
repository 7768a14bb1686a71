// Number to text as the serial replies and measurement lines use it: the whole
// signed 32-bit range, and the form with leading zeros.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>

#include "G431_serio_input.h"

namespace {

struct TextFall {
  int32_t wert;
  char mit0;
  const char* text;
  friend void PrintTo(const TextFall& f, std::ostream* os) {
    *os << f.wert << (f.mit0 != 0 ? " with zeros" : "");
  }
};

class ZahlText : public ::testing::TestWithParam<TextFall> {};

TEST_P(ZahlText, GibtDenDezimaltext) {
  const TextFall& fall = GetParam();
  char s[20];
  std::fill(std::begin(s), std::end(s), 'x');
  long2a(fall.wert, s, fall.mit0);
  ASSERT_NE(std::find(std::begin(s), std::end(s), '\0'), std::end(s)) << "no NUL";
  EXPECT_EQ(std::string(s), fall.text);
}

INSTANTIATE_TEST_SUITE_P(
    Werte, ZahlText,
    ::testing::Values(TextFall{0, 0, "0"}, TextFall{0, 1, "0"}, TextFall{7, 0, "7"},
                      TextFall{-7, 0, "-7"}, TextFall{10, 0, "10"}, TextFall{1000, 0, "1000"},
                      TextFall{999999999, 0, "999999999"}, TextFall{1000000000, 0, "1000000000"},
                      TextFall{INT32_MAX, 0, "2147483647"}, TextFall{INT32_MIN, 0, "-2147483648"},
                      TextFall{-1, 0, "-1"}, TextFall{5, 1, "00000005"},
                      TextFall{99999999, 1, "99999999"}, TextFall{-5, 1, "-00000005"},
                      // 10^8 and more with zeros: all the digits, none left out
                      TextFall{123456789, 1, "123456789"}));

}  // namespace
