// Window evaluation of the F1 measurement fed with recorded capture pairs (events,
// ticks since the previous capture): the running sums, the two-point value, the
// least-squares slope, and the emptied window afterwards.
#include <gtest/gtest.h>
#include <stdint.h>

#include <utility>
#include <vector>

#include "G431_F1_messung_reg.h"

namespace {

using Paar = std::pair<uint32_t, uint64_t>;  // events, ticks

constexpr double kR = 170000000.0;

class Fenster : public ::testing::Test {
 protected:
  // The window lives in globals that outlast a test. An evaluation leaves reg_ereignisse standing,
  // so it is zeroed here separately; a stale 4 could otherwise satisfy a count check.
  void SetUp() override {
    loesche_regression();
    reg_ereignisse = 0;
  }
  // Adds to the open window without clearing it, so a second call continues the sums of the first
  // unless an evaluation lies between.
  static void fuelle(const std::vector<Paar>& paare) {
    for (const auto& [ereignisse, ticks] : paare) addiere_regression(ereignisse, ticks);
  }
};

// The one-tick jitter cancels in the total of 4000 but not in the slope, so the two methods give
// different values.
const std::vector<Paar> kVierCaptures{{10, 1000}, {10, 1001}, {10, 999}, {10, 1000}};

TEST_F(Fenster, VierCapturesGebenDiePunkteUndIhreSummen) {
  fuelle(kVierCaptures);
  // Points (10, 1000), (20, 2001), (30, 3000), (40, 4000).
  EXPECT_EQ(reg_n, 4u);
  EXPECT_EQ(reg_xi, 40u);
  EXPECT_EQ(reg_yi, 4000u);
  EXPECT_EQ(reg_sum_xi, 100u);
  EXPECT_EQ(reg_sum_yi, 10001u);
  // 10 x 1000 + 20 x 2001 + 30 x 3000 + 40 x 4000 = 300020.
  EXPECT_EQ(reg_sum_xiyi, 300020.0);
  EXPECT_EQ(reg_sum_xi2, 3000.0);
}

struct ModusFall {
  uint8_t modus;
  double erwartet;  // Hz
};

class VierCaptures : public Fenster, public ::testing::WithParamInterface<ModusFall> {};

// Sxx = 500, Sxy = 49995, b = 99.99 ticks per event.
TEST_P(VierCaptures, GebenJeNachModusZweiPunkteOderDieSteigung) {
  fuelle(kVierCaptures);
  // Sxx = 3000 - 100 x 100 / 4 and Sxy = 300020 - 100 x 10001 / 4. The slope gives about 1700170
  // Hz, 170 Hz above the two-point value, so a mix-up of the modes far exceeds the tolerance.
  berechne_regression(kR, GetParam().modus);
  EXPECT_NEAR(F1_ergebnis, GetParam().erwartet, 1e-6);
  EXPECT_DOUBLE_EQ(eff_zeit1, 4000.0 / kR);
  EXPECT_EQ(reg_ereignisse, 4u);
}

INSTANTIATE_TEST_SUITE_P(Modi, VierCaptures,
                         ::testing::Values(ModusFall{0, 1700000.0},  // 40 / 4000 x R
                                           ModusFall{1, kR / 99.99}, ModusFall{2, kR / 99.99},
                                           ModusFall{3, kR / 99.99}, ModusFall{4, kR / 99.99},
                                           ModusFall{5, kR / 99.99}));  // above 4: regression

class GleichePaare : public Fenster, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(GleichePaare, GebenInJedemModusDenselbenWert) {
  // The points lie on a line through the origin: the slope of 850 / 5 = 170 ticks per event equals
  // the two-point quotient, and kR / 170 is 1 MHz.
  fuelle({{5, 850}, {5, 850}, {5, 850}, {5, 850}});
  berechne_regression(kR, GetParam());
  EXPECT_NEAR(F1_ergebnis, 1000000.0, 1e-6);
  EXPECT_EQ(reg_ereignisse, 4u);
}

INSTANTIATE_TEST_SUITE_P(Modi, GleichePaare, ::testing::Values(0, 1, 2, 3, 4));

class EinCapture : public Fenster, public ::testing::WithParamInterface<uint8_t> {};

// With one point Sxx is 25 - 25 = 0 and a slope would be 0 / 0, so modes 1 and 4 must yield 5 /
// 850 x kR as well.
TEST_P(EinCapture, GibtAuchMitRegressionDenZweiPunktWert) {
  fuelle({{5, 850}});
  berechne_regression(kR, GetParam());
  EXPECT_NEAR(F1_ergebnis, 1000000.0, 1e-6);
  EXPECT_DOUBLE_EQ(eff_zeit1, 850.0 / kR);
  EXPECT_EQ(reg_ereignisse, 1u);
}

INSTANTIATE_TEST_SUITE_P(Modi, EinCapture, ::testing::Values(0, 1, 4));

TEST_F(Fenster, NachDerAuswertungIstEsLeerUndDieAnzahlBleibt) {
  fuelle(kVierCaptures);
  berechne_regression(kR, 4);
  EXPECT_EQ(reg_n, 0u);
  EXPECT_EQ(reg_xi, 0u);
  EXPECT_EQ(reg_yi, 0u);
  EXPECT_EQ(reg_sum_xi, 0u);
  EXPECT_EQ(reg_sum_yi, 0u);
  EXPECT_EQ(reg_sum_xiyi, 0.0);
  EXPECT_EQ(reg_sum_xi2, 0.0);
  EXPECT_EQ(reg_xq, 0.0);
  EXPECT_EQ(reg_yq, 0.0);
  EXPECT_EQ(reg_ereignisse, 4u);
}

TEST_F(Fenster, DasNaechsteFensterBeginntBeimSchliessendenCapture) {
  fuelle(kVierCaptures);
  berechne_regression(kR, 4);
  fuelle({{5, 850}, {5, 850}});
  berechne_regression(kR, 4);
  EXPECT_NEAR(F1_ergebnis, 1000000.0, 1e-6);
  // Only the 1700 ticks of the new pairs count; with the first window carried over the time would
  // be 5700 / kR.
  EXPECT_DOUBLE_EQ(eff_zeit1, 1700.0 / kR);
  EXPECT_EQ(reg_ereignisse, 2u);
}

}  // namespace
