// PLL factors, calibrated time base and the bound of the calibration time: the
// parts of the clock and reference code that compute from plain numbers.
#include <gtest/gtest.h>
#include <stdint.h>

#include "G431_ext_referenzen.h"
#include "Quarlo_G431.h"

namespace {

struct PllFall {
  uint32_t hse;
  uint32_t f_soll;
  uint32_t m;
  uint32_t n;
};

class PllFaktoren : public ::testing::TestWithParam<PllFall> {};

TEST_P(PllFaktoren, GibtMundN) {
  const PllFall& fall = GetParam();
  soll_frequenz = fall.f_soll;  // every caller passes soll_frequenz as the target
  uint32_t m = 0xDEAD;
  uint32_t n = 0xBEEF;
  berechne_pllm_plln(&m, &n, fall.hse, fall.f_soll);
  EXPECT_EQ(m, fall.m) << "hse " << fall.hse << " target " << fall.f_soll;
  EXPECT_EQ(n, fall.n) << "hse " << fall.hse << " target " << fall.f_soll;
}

INSTANTIATE_TEST_SUITE_P(
    Referenzen, PllFaktoren,
    ::testing::Values(PllFall{10000000, 170000000, 3, 102},  // 170 MHz exactly
                      PllFall{10000000, 240000000, 2, 96},   // 240 MHz exactly
                      PllFall{8000000, 170000000, 2, 85},    //
                      PllFall{12000000, 170000000, 3, 85},   //
                      PllFall{16000000, 170000000, 4, 85},   //
                      PllFall{20000000, 170000000, 5, 85},   //
                      PllFall{24000000, 170000000, 5, 70},   // 168 MHz
                      PllFall{25000000, 170000000, 5, 68},   //
                      PllFall{11000000, 170000000, 2, 61},   // general rule, not the 10 MHz one
                      PllFall{7999999, 170000000, 1, 48},    // just below the 8 MHz limit
                      PllFall{19999999, 170000000, 4, 71},   // just below the 20 MHz limit
                      PllFall{8000000, 240000000, 2, 120},   //
                      PllFall{500000, 170000000, 1, 0}));    // below 1 MHz: no division by zero

struct OffsetFall {
  int32_t offset;  // units of 1e-11
  double takt;
};

class TaktAusOffset : public ::testing::TestWithParam<OffsetFall> {};

TEST_P(TaktAusOffset, VerschiebtDenNennwert) {
  EXPECT_NEAR(berechne_takt_aus_offset(170000000.0, GetParam().offset), GetParam().takt, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Offsets, TaktAusOffset,
                         ::testing::Values(OffsetFall{-1000, 169999998.3},   // lowers the clock
                                           OffsetFall{0, 170000000.0},       // the nominal value
                                           OffsetFall{100, 170000000.17}));  // 100 are 1 ppb

struct ReferenzFall {
  uint8_t ex_ref_aktiv;
  int32_t offset;
  uint16_t zeit;
  double takt;
};

// The offset and the calibration time of the active reference become the working copies.
class AbgleichWerte : public ::testing::TestWithParam<ReferenzFall> {};

TEST_P(AbgleichWerte, KommenVonDerAktivenReferenz) {
  Fintern_offset = -1000;
  Fextern_offset = 250;
  abgleich_zeit_intern = 100;
  abgleich_zeit_extern = 600;
  F_ref = 170000000.0;
  ex_ref_aktiv = GetParam().ex_ref_aktiv;
  waehle_abgleich_werte();
  EXPECT_EQ(F1_offset, GetParam().offset);
  EXPECT_EQ(abgleich_zeit, GetParam().zeit);
  EXPECT_NEAR(berechne_takt_aus_offset(F_ref, F1_offset), GetParam().takt, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Referenzen, AbgleichWerte,
                         ::testing::Values(ReferenzFall{0, -1000, 100, 169999998.3},
                                           ReferenzFall{1, 250, 600, 170000000.425}));

struct ZeitFall {
  uint32_t gespeichert;
  uint16_t begrenzt;
};

class AbgleichZeitGrenze : public ::testing::TestWithParam<ZeitFall> {};

TEST_P(AbgleichZeitGrenze, HaeltDenFilterInSeinerGroesse) {
  EXPECT_EQ(begrenze_abgleich_zeit(GetParam().gespeichert), GetParam().begrenzt);
}

INSTANTIATE_TEST_SUITE_P(Zeiten, AbgleichZeitGrenze,
                         ::testing::Values(ZeitFall{0, 10}, ZeitFall{9, 10}, ZeitFall{10, 10},
                                           ZeitFall{600, 600}, ZeitFall{1800, 1800},
                                           ZeitFall{1801, 1800}, ZeitFall{65546, 1800},
                                           ZeitFall{0xFFFFFFFFu, 1800}));

// Factors the PLL can take: N 8-127, input 2.66-16 MHz after M, VCO from 96 MHz.
// A reference is usable when its factors for the target are.
struct GueltigFall {
  uint32_t m, n, hse;
  uint8_t gueltig;
};

TEST(PllFaktoren, NurFaktorenImBereichDerPllSindGueltig) {
  const GueltigFall faelle[] = {
      {3, 102, 10000000, 1},  // 10 MHz at 170 MHz
      {3, 103, 10000000, 1},  // its N + 1 step
      {1, 113, 3000000, 1},   // 3 MHz: the slowest usable reference at 170 MHz
      {1, 120, 4000000, 1},   // 4 MHz at 240 MHz
      {1, 127, 3000000, 1},   // N at its top
      {1, 128, 3000000, 0},   // N above 127 (1 MHz at 240 MHz gives 480)
      {1, 160, 3000000, 0},   // 3 MHz at 240 MHz
      {1, 170, 2000000, 0},   // 2 MHz at 170 MHz: input below 2.66 MHz as well
      {4, 7, 16000000, 0},    // N below 8
      {1, 20, 17000000, 0},   // input above 16 MHz
      {4, 20, 16000000, 0},   // VCO 80 MHz, below 96 MHz
      {0, 85, 10000000, 0},   // no divider
      {17, 85, 80000000, 0},  // M beyond its 4-bit field
  };
  for (const GueltigFall& f : faelle) {
    EXPECT_EQ(pll_faktoren_gueltig(f.m, f.n, f.hse), f.gueltig)
        << "M " << f.m << " N " << f.n << " reference " << f.hse;
  }
}

TEST(PllFaktoren, BrauchbareReferenzenJeZieltakt) {
  for (uint32_t mhz = 1; mhz <= 48; ++mhz) {
    soll_frequenz = 170000000;
    EXPECT_EQ(referenz_passend(mhz * 1000000u, 170000000), mhz >= 3 ? 1 : 0) << mhz << " MHz";
    soll_frequenz = 240000000;
    EXPECT_EQ(referenz_passend(mhz * 1000000u, 240000000), mhz >= 4 ? 1 : 0) << mhz << " MHz";
  }
  soll_frequenz = 170000000;
}

}  // namespace
