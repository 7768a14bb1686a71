// The 1-PPS calibration arithmetic from plain numbers: the LED on-time while the
// filter fills, the acceptance window of a pulse interval and the offset of a
// filtered time base. The F2 time stamps: zeitstempel_test.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "G431_F1_messung_reg.h"

namespace {

// One step of the on-time: the samples von to bis, both included, of a filter of laenge samples
// light the LED for ms milliseconds.
struct LedFall {
  uint16_t laenge;
  uint16_t von, bis;  // samples with this on-time
  uint16_t ms;
};

class LedZeit : public ::testing::TestWithParam<LedFall> {};

TEST_P(LedZeit, WaechstInStufenMitDemFuellstand) {
  const LedFall& f = GetParam();
  for (uint16_t c = f.von; c <= f.bis; ++c)
    EXPECT_EQ(gps_led_zeit(c, f.laenge), f.ms) << "sample " << c << " of " << f.laenge;
  // The neighbours on both sides must differ, which pins the step's edges. Sample 0 and the full
  // filter are left out, as they are no part of the filling phase tested here.
  if (f.von > 1) EXPECT_NE(gps_led_zeit(f.von - 1, f.laenge), f.ms) << "step starts late";
  if (f.bis + 1 < f.laenge) EXPECT_NE(gps_led_zeit(f.bis + 1, f.laenge), f.ms) << "step ends late";
}

// From the second step on, the time is the step's first sample x 1000 / laenge, cut to whole
// milliseconds: 580 x 1000 / 600 gives 966. The first step has a value of its own, since its start
// would give 0.
INSTANTIATE_TEST_SUITE_P(Laengen, LedZeit,
                         ::testing::Values(LedFall{600, 1, 19, 18}, LedFall{600, 20, 39, 33},
                                           LedFall{600, 40, 59, 66}, LedFall{600, 580, 599, 966},
                                           LedFall{100, 1, 2, 20}, LedFall{100, 3, 5, 30},
                                           LedFall{100, 99, 99, 990}, LedFall{10, 1, 1, 100},
                                           LedFall{10, 4, 4, 400}, LedFall{10, 9, 9, 900}),
                         [](const auto& info) {
                           const LedFall& f = info.param;
                           // Length and first sample make the test name, such as L600_20, so a new
                           // case needs a pair not yet in the list; gtest requires unique names.
                           return "L" + std::to_string(f.laenge) + "_" + std::to_string(f.von);
                         });

TEST(LedZeit, AuchDerLaengsteFilterBlitztSichtbarUndBleibtUnterEinerSekunde) {
  for (uint16_t c = 1; c < 1800; ++c) {
    const uint16_t ms = gps_led_zeit(c, 1800);
    ASSERT_GE(ms, 17u) << "sample " << c;
    ASSERT_LT(ms, 1000u) << "sample " << c;
  }
}

TEST(GpsFenster, NimmtGenauDieIntervalleInnerhalbVonFuenfPpm) {
  constexpr double kTakt = 170000000.0;
  struct Fall {
    uint32_t ereignisse;
    uint64_t ticks;
    bool plausibel;
  };
  const Fall faelle[] = {
      {1, 170000000, true},
      {1, 169999151, true},
      {1, 170000849, true},
      {1, 169999150, false},
      {1, 170000850, false},
      {2, 170000000, false},
      {0, 170000000, false},
      {1, 85000000, false},
      // 2^32 ticks more than one second: a pause of 26 s, not a pulse interval.
      {1, 170000000 + (uint64_t{1} << 32), false},
  };
  for (const Fall& f : faelle)
    EXPECT_EQ(ist_gps_intervall(f.ereignisse, f.ticks, kTakt), f.plausibel)
        << f.ereignisse << " edges in " << f.ticks << " ticks";
}

TEST(FrequenzOffset, InEinheitenVon1e11ZurNullHinAbgeschnitten) {
  constexpr double kTakt = 170000000.0;
  const double ref = 1.0000001 * kTakt;
  EXPECT_DOUBLE_EQ(ref, 170000017.0);
  // 1e-7 relative deviation / 1e-11 = 10000; the 17 ticks below in the next check are the same
  // deviation with the other sign.
  EXPECT_EQ(berechne_frequenz_offset(ref, kTakt), 10000);
  EXPECT_EQ(berechne_frequenz_offset(kTakt - 17.0, kTakt), -10000);
  // 1.5e-11 below: -1.5 cut toward zero is -1, not -2.
  EXPECT_EQ(berechne_frequenz_offset(kTakt * (1.0 - 1.5e-11), kTakt), -1);
  EXPECT_EQ(berechne_frequenz_offset(kTakt * (1.0 + 1.5e-11), kTakt), 1);
  EXPECT_EQ(berechne_frequenz_offset(kTakt, kTakt), 0);
}

}  // namespace
