// Clock stepping of the F1 measurement on plain numbers: the three multipliers and
// their nominal clocks, the distance figures and the choice of the automatic mode,
// its hysteresis between 8000 and 10000 Hz, and the fixed modes.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <vector>

#include "G431_F1_messung_reg.h"

namespace {

// 10 MHz reference, 170 MHz target: M 3, N 100 / 102 / 103.
class ZehnMegahertz : public ::testing::Test {
 protected:
  void SetUp() override {
    berechne_F1_pll_stufen(10000000, 170000000);
    F1_opt_hys = 0;  // as after a restart of the measurement
  }
};

TEST_F(ZehnMegahertz, DreiMultiplikatorenUndIhreTakte) {
  EXPECT_EQ(F1_pll_m, 3u);
  EXPECT_EQ(F1_pll_n_low, 100u);
  EXPECT_EQ(F1_pll_n_mid, 102u);
  EXPECT_EQ(F1_pll_n_high, 103u);
  EXPECT_NEAR(F1_ref_low, 166666666.67, 0.01);
  EXPECT_EQ(F1_ref_mid, 170000000.0);
  EXPECT_NEAR(F1_ref_high, 171666666.67, 0.01);
}

TEST(PllStufen, TurboZielMitZehnMegahertz) {
  berechne_F1_pll_stufen(10000000, 240000000);
  EXPECT_EQ(F1_pll_m, 2u);
  EXPECT_EQ(F1_pll_n_low, 94u);
  EXPECT_EQ(F1_pll_n_high, 97u);
  EXPECT_EQ(F1_ref_low, 235000000.0);
  EXPECT_EQ(F1_ref_high, 242500000.0);
}

struct AutoFall {
  double ergebnis;
  uint32_t low, mid, high;
  F1_Stufe stufe;
};

class AutoWahl : public ZehnMegahertz, public ::testing::WithParamInterface<AutoFall> {};

TEST_P(AutoWahl, AbstaendeUndWahl) {
  const AutoFall& f = GetParam();
  EXPECT_EQ(waehle_F1_stufe(f.ergebnis, 4), f.stufe) << f.ergebnis << " Hz";
  EXPECT_EQ(F1_rest_low, f.low);
  EXPECT_EQ(F1_rest_mid, f.mid);
  EXPECT_EQ(F1_rest_high, f.high);
  EXPECT_EQ(F1_opt_hys, 2000u);
}

INSTANTIATE_TEST_SUITE_P(
    Ergebnisse, AutoWahl,
    ::testing::Values(AutoFall{1000000.0, 166, 500, 166, F1_STUFE_HIGH},  // low/high tie: high
                      AutoFall{3000000.0, 55, 166, 278, F1_STUFE_LOW},
                      AutoFall{12345.0, 242, 257, 264, F1_STUFE_LOW},
                      // at the middle clock q - t(q) is 0.3999999999999999: 101, not 100
                      AutoFall{50000000.0, 167, 101, 67, F1_STUFE_HIGH},
                      AutoFall{1234567.0, 500, 200, 450, F1_STUFE_MID}));

struct Schritt {
  double ergebnis;
  F1_Stufe stufe;
  uint32_t hys;
};

class AutoHysterese : public ZehnMegahertz {};

// 9000 Hz would choose low, 9500 Hz and 8200 Hz mid, when the choice is running.
TEST_F(AutoHysterese, EingetretenBei10000VerlassenUnter8000) {
  const std::vector<Schritt> folge{
      {9000.0, F1_STUFE_HIGH, 0},      // from below: high clock, no choice
      {9999.99, F1_STUFE_HIGH, 0},     //
      {10000.0, F1_STUFE_HIGH, 2000},  // the choice starts (figures 166, 500, 166)
      {9000.0, F1_STUFE_LOW, 2000},    // and goes on below 10000 Hz
      {9500.0, F1_STUFE_MID, 2000},    //
      {8200.0, F1_STUFE_MID, 2000},    //
      {8000.0, F1_STUFE_HIGH, 2000},   // 8000 is still in (figures 167, 500, 167)
      {9500.0, F1_STUFE_MID, 2000},    //
      {7999.99, F1_STUFE_HIGH, 0},     // below 8000 Hz: back to the high clock
      {9500.0, F1_STUFE_HIGH, 0},      // and no choice up to 10000 Hz
      {12345.0, F1_STUFE_LOW, 2000}};  //
  for (const Schritt& s : folge) {
    EXPECT_EQ(waehle_F1_stufe(s.ergebnis, 4), s.stufe) << s.ergebnis << " Hz";
    EXPECT_EQ(F1_opt_hys, s.hys) << s.ergebnis << " Hz";
  }
}

struct ModusFall {
  uint8_t modus;
  F1_Stufe stufe;
};

class FesteModi : public ZehnMegahertz, public ::testing::WithParamInterface<ModusFall> {};

TEST_P(FesteModi, WaehlenIhrenMultiplikatorUnabhaengigVomErgebnis) {
  for (double ergebnis : {100.0, 12345.0, 3000000.0}) {
    EXPECT_EQ(waehle_F1_stufe(ergebnis, GetParam().modus), GetParam().stufe) << ergebnis;
  }
  EXPECT_EQ(F1_opt_hys, 0u) << "fixed modes leave the hysteresis alone";
}

INSTANTIATE_TEST_SUITE_P(Modi, FesteModi,
                         ::testing::Values(ModusFall{0, F1_STUFE_MID}, ModusFall{1, F1_STUFE_LOW},
                                           ModusFall{2, F1_STUFE_MID}, ModusFall{3, F1_STUFE_HIGH},
                                           ModusFall{5, F1_STUFE_MID},
                                           ModusFall{255, F1_STUFE_MID}));

}  // namespace
