// Limits of the F1 arithmetic: gaps longer than 32 bits of ticks, the regression
// products past 2^64, windows whose fit has no usable slope, and a
// rotational-speed divisor of 0. The time stamps themselves: zeitstempel_test.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "G431_F1_messung_reg.h"

namespace {

constexpr uint64_t kWrap = 65536;

class LangeFenster : public ::testing::Test {
 protected:
  void SetUp() override { loesche_regression(); }
};

// 20 s at 242.5 MHz (N + 1 at the 240 MHz target) are 4.85e9 ticks, more than
// 32 bits hold: a 1 kHz input that pauses that long between two captures.
TEST_F(LangeFenster, EineLueckeUeber32BitTicksGibtDenRichtigenWert) {
  constexpr double kTakt = 242500000.0;
  const uint64_t start = berechne_zeitstempel(1000 * kWrap, 0x1234, false);
  const uint64_t ende = start + 4850000000ull;
  const uint64_t ende_stempel = berechne_zeitstempel(ende - ende % kWrap, ende % kWrap, false);
  addiere_regression(20000, ende_stempel - start);
  berechne_regression(kTakt, 4);
  EXPECT_DOUBLE_EQ(F1_ergebnis, 1000.0);
  EXPECT_DOUBLE_EQ(eff_zeit1, 20.0);
}

// The slope of y over x computed exactly from the points (integer sums), for
// comparison with the firmware's running double sums.
class ExakteSteigung {
 public:
  void punkt(uint64_t x, uint64_t y) {
    n_ += 1;
    sx_ += x;
    sy_ += y;
    sxy_ += static_cast<unsigned __int128>(x) * y;
    sxx_ += static_cast<unsigned __int128>(x) * x;
  }
  long double steigung() const {
    const long double n = n_;
    const long double zaehler = n * static_cast<long double>(sxy_) -
                                static_cast<long double>(sx_) * static_cast<long double>(sy_);
    const long double nenner = n * static_cast<long double>(sxx_) -
                               static_cast<long double>(sx_) * static_cast<long double>(sx_);
    return zaehler / nenner;
  }

 private:
  uint64_t n_ = 0;
  unsigned __int128 sx_ = 0, sy_ = 0, sxy_ = 0, sxx_ = 0;
};

struct Lauf {
  uint64_t x_ende = 0, y_ende = 0;
  long double steigung = 0;
};

// Feeds `n` captures whose cumulative ticks are y(x) at x = k x `schritt`; returns
// the last point and the exact slope.
Lauf speise(uint64_t n, uint32_t schritt, const std::function<uint64_t(uint64_t)>& y) {
  ExakteSteigung exakt;
  Lauf lauf;
  for (uint64_t k = 1; k <= n; ++k) {
    const uint64_t x = k * schritt;
    const uint64_t yk = y(x);
    addiere_regression(schritt, yk - lauf.y_ende);
    exakt.punkt(x, yk);
    lauf.x_ende = x;
    lauf.y_ende = yk;
  }
  lauf.steigung = exakt.steigung();
  return lauf;
}

constexpr long double kZweiHoch64 = 18446744073709551616.0L;

// Worst case of the counter: a 50 MHz input, a capture every 5 us, a 25 s window
// and 242.5 MHz ticks (N + 1 at the 240 MHz target). x y stays below 2^64 (about
// 7.6e18), so the integer products are exact all through; the ticks are quantized
// (4.85 per event, floor), so the slope differs from the two-point value.
TEST_F(LangeFenster, SchlimmsterFallBleibtUnter2Hoch64UndGibtDieExakteSteigung) {
  constexpr double kTakt = 242500000.0;
  const Lauf lauf = speise(5000000, 250, [](uint64_t x) { return x * 97 / 20; });
  EXPECT_LT(static_cast<long double>(lauf.x_ende) * lauf.y_ende, kZweiHoch64);
  berechne_regression(kTakt, 4);
  const double erwartet = static_cast<double>(kTakt / lauf.steigung);
  EXPECT_NEAR(F1_ergebnis, erwartet, erwartet * 1e-12);
  EXPECT_EQ(reg_ereignisse, 5000000u);
}

// 100 MHz for 60 s at 242.5 MHz: x y reaches 8.7e19, past 2^64. Products modulo
// 2^64 would give a slope far off (or none, and with it the two-point value); the
// last capture comes 1000 ticks late, so the two points are 7e-8 off the fit.
TEST_F(LangeFenster, ProdukteUeber2Hoch64GebenDieExakteSteigung) {
  constexpr double kTakt = 242500000.0;
  constexpr uint64_t kCaptures = 60000;  // one per ms
  const Lauf lauf = speise(kCaptures, 100000, [](uint64_t x) {
    return x * 97 / 40 + (x == kCaptures * 100000 ? 1000 : 0);
  });
  EXPECT_GT(static_cast<long double>(lauf.x_ende) * lauf.y_ende, 4 * kZweiHoch64);
  berechne_regression(kTakt, 4);
  const double erwartet = static_cast<double>(kTakt / lauf.steigung);
  EXPECT_NEAR(F1_ergebnis, erwartet, erwartet * 1e-12);
  const double zwei_punkte = static_cast<double>(lauf.x_ende) / lauf.y_ende * kTakt;
  EXPECT_GT(fabs(F1_ergebnis - zwei_punkte), erwartet * 1e-8) << "the fit, not the two points";
}

struct EntartetFall {
  const char* name;
  std::vector<std::pair<uint32_t, uint64_t>> paare;
  double ref_frequenz;
  double erwartet;
  friend void PrintTo(const EntartetFall& f, std::ostream* os) { *os << f.name; }
};

class EntarteteSteigung : public ::testing::TestWithParam<EntartetFall> {
 protected:
  void SetUp() override { loesche_regression(); }
};

// A fit without a usable slope gives the two-point value, and a window or time
// base without a rate 0 Hz: always a number that the clock choice takes and the
// text shows within its buffer.
TEST_P(EntarteteSteigung, GibtEinenAnzeigbarenWert) {
  const EntartetFall& f = GetParam();
  for (const auto& [e, t] : f.paare) addiere_regression(e, t);
  berechne_regression(f.ref_frequenz, 4);
  EXPECT_DOUBLE_EQ(F1_ergebnis, f.erwartet);

  berechne_F1_pll_stufen(10000000, 170000000);
  const F1_Stufe stufe = waehle_F1_stufe(F1_ergebnis, 4);
  EXPECT_LE(stufe, F1_STUFE_HIGH);
  for (char art : {0, 1, 2}) {
    char text[MESSWERT_TEXT_GROESSE + 8];
    memset(text, '~', sizeof(text));
    wandel_Fx("", F1_ergebnis, art, text, 8);
    EXPECT_LT(strlen(text), MESSWERT_TEXT_GROESSE) << "kind " << int(art);
  }
}

constexpr uint64_t kMinus500 = ~uint64_t{0} - 499;  // a time count that went back 500 ticks

INSTANTIATE_TEST_SUITE_P(
    Faelle, EntarteteSteigung,
    ::testing::Values(
        // y stays put: Sxy = 0, slope 0, R / 0 infinite
        EntartetFall{"SteigungNull", {{10, 1000}, {10, 0}, {10, 0}}, 170e6, 30.0 / 1000 * 170e6},
        // y goes back (after a restart TIM17 counts from 0 again): negative slope
        EntartetFall{"SteigungNegativ", {{10, 1000}, {10, kMinus500}}, 170e6, 20.0 / 500 * 170e6},
        // no ticks at all: neither a slope nor two points
        EntartetFall{"OhneTicks", {{5, 0}, {5, 0}}, 170e6, 0.0},
        EntartetFall{"ZeitbasisNaN", {{5, 850}, {5, 851}}, NAN, 0.0},
        EntartetFall{"ZeitbasisUnendlich", {{5, 850}, {5, 851}}, INFINITY, 0.0},
        EntartetFall{"ZeitbasisNegativ", {{5, 850}, {5, 851}}, -170e6, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RestFall {
  double ergebnis;
  uint32_t rest;
};

class RestOhneZahl : public ::testing::TestWithParam<RestFall> {};

TEST_P(RestOhneZahl, BleibtImBereich) {
  EXPECT_EQ(berechne_F1_rest(170e6, GetParam().ergebnis), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Ergebnisse, RestOhneZahl,
                         ::testing::Values(RestFall{NAN, 500}, RestFall{INFINITY, 500},
                                           RestFall{-50e6, 500}, RestFall{0.0, 500},
                                           RestFall{1e-3, 500},    // q beyond 32 bits
                                           RestFall{50e6, 101}));  // for comparison

struct UpmFall {
  double frequenz;
  uint32_t divisor;
  double upm;
};

class Drehzahl : public ::testing::TestWithParam<UpmFall> {};

TEST_P(Drehzahl, TeiltNieDurchNull) {
  EXPECT_DOUBLE_EQ(berechne_upm(GetParam().frequenz, GetParam().divisor), GetParam().upm);
}

INSTANTIATE_TEST_SUITE_P(Divisoren, Drehzahl,
                         ::testing::Values(UpmFall{100.0, 2, 3000.0}, UpmFall{100.0, 1, 6000.0},
                                           UpmFall{100.0, 0, 6000.0},  // damaged EEPROM: as 1
                                           UpmFall{1e6, 99999, 60e6 / 99999}));

}  // namespace
