// Automatic digit counts of F1 and F2 results: the classes by window length and
// capture count, and the hysteresis that the class of the previous result gives.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include "G431_F1_messung_reg.h"

namespace {

// A value that is not a number falls below every class and clears the hysteresis.
void loesche_hysterese() {
  berechne_stellen1(NAN, 0);
  berechne_stellen2(NAN);
}

struct Stellen1Fall {
  double vorher_zeit;  // NAN: no previous result
  uint32_t vorher_ereignisse;
  double zeit;
  uint32_t ereignisse;
  uint8_t erwartet;
};

class Stellen1 : public ::testing::TestWithParam<Stellen1Fall> {
 protected:
  void SetUp() override { loesche_hysterese(); }
};

TEST_P(Stellen1, GibtDieKlasse) {
  const Stellen1Fall& f = GetParam();
  if (!isnan(f.vorher_zeit)) {
    berechne_stellen1(f.vorher_zeit, f.vorher_ereignisse);
  }
  EXPECT_EQ(berechne_stellen1(f.zeit, f.ereignisse), f.erwartet)
      << "previous " << f.vorher_zeit << " s/" << f.vorher_ereignisse << ", now " << f.zeit << " s/"
      << f.ereignisse;
}

INSTANTIATE_TEST_SUITE_P(
    Klassen, Stellen1,
    ::testing::Values(Stellen1Fall{NAN, 0, 1.0, 10, 8},         // first call: no hysteresis
                      Stellen1Fall{NAN, 0, 990.0, 10, 11},      // on a threshold: upper class
                      Stellen1Fall{NAN, 0, 989.9, 10, 10},      //
                      Stellen1Fall{NAN, 0, 99.0, 10, 10},       //
                      Stellen1Fall{NAN, 0, 98.99, 10, 9},       //
                      Stellen1Fall{NAN, 0, 9.9, 10, 9},         //
                      Stellen1Fall{NAN, 0, 0.99, 10, 8},        //
                      Stellen1Fall{NAN, 0, 0.099, 10, 7},       //
                      Stellen1Fall{NAN, 0, 0.0099, 10, 6},      //
                      Stellen1Fall{NAN, 0, 0.00099, 10, 5},     //
                      Stellen1Fall{NAN, 0, 0.0009, 10, 5},      // below every class
                      Stellen1Fall{NAN, 0, 0.0, 10, 5},         //
                      Stellen1Fall{NAN, 0, -1.0, 10, 5},        //
                      Stellen1Fall{NAN, 0, NAN, 10, 5},         //
                      Stellen1Fall{NAN, 0, INFINITY, 10, 11},   //
                      Stellen1Fall{NAN, 0, 1.0, 50, 8},         // 50 captures: no factor
                      Stellen1Fall{NAN, 0, 1.0, 51, 9},         // from 51 on: 10 x the time
                      Stellen1Fall{NAN, 0, 1.0, 5000, 9},       //
                      Stellen1Fall{NAN, 0, 1.0, 5001, 10},      // from 5001 on: 100 x
                      Stellen1Fall{NAN, 0, 9.9, 5001, 11},      //
                      Stellen1Fall{99.0, 10, 90.0, 10, 10},     // after 10 digits: y = 100
                      Stellen1Fall{99.0, 10, 88.0, 10, 9},      //
                      Stellen1Fall{990.0, 10, 890.0, 10, 11},   // after 11 digits: +100
                      Stellen1Fall{990.0, 10, 889.0, 10, 10},   //
                      Stellen1Fall{9.9, 10, 8.95, 10, 9},       // after 9 digits: +1
                      Stellen1Fall{9.9, 10, 8.85, 10, 8},       //
                      Stellen1Fall{0.99, 10, 0.9, 10, 8},       // after 8 digits: +0.1
                      Stellen1Fall{0.99, 10, 0.88, 10, 7},      //
                      Stellen1Fall{1.0, 5001, 89.5, 10, 10},    // the class counts, not its factor
                      Stellen1Fall{0.0009, 10, 0.98, 10, 7}));  // below the classes: none

TEST(Stellen1Folge, FaelltJeErgebnisUmEineKlasse) {
  loesche_hysterese();
  EXPECT_EQ(berechne_stellen1(990.0, 10), 11);
  const uint8_t erwartet[] = {10, 9, 8, 7, 7};  // 0.5 s alone is a 7-digit result
  for (uint8_t stellen : erwartet) {
    EXPECT_EQ(berechne_stellen1(0.5, 10), stellen);
  }
}

TEST(Stellen1Folge, KeinZahlwertLoeschtDieHysterese) {
  loesche_hysterese();
  EXPECT_EQ(berechne_stellen1(99.0, 10), 10);
  EXPECT_EQ(berechne_stellen1(NAN, 10), 5);
  EXPECT_EQ(berechne_stellen1(90.0, 10), 9);
}

struct Stellen2Fall {
  double vorher_zeit;  // NAN: no previous result
  double zeit;
  uint8_t erwartet;
};

class Stellen2 : public ::testing::TestWithParam<Stellen2Fall> {
 protected:
  void SetUp() override { loesche_hysterese(); }
};

TEST_P(Stellen2, GibtDieKlasse) {
  const Stellen2Fall& f = GetParam();
  if (!isnan(f.vorher_zeit)) {
    berechne_stellen2(f.vorher_zeit);
  }
  EXPECT_EQ(berechne_stellen2(f.zeit), f.erwartet)
      << "previous " << f.vorher_zeit << " s, now " << f.zeit << " s";
}

INSTANTIATE_TEST_SUITE_P(Klassen, Stellen2,
                         ::testing::Values(Stellen2Fall{NAN, 1.0, 8},        //
                                           Stellen2Fall{NAN, 990.0, 10},     // no 11-digit class
                                           Stellen2Fall{NAN, INFINITY, 10},  //
                                           Stellen2Fall{NAN, 99.0, 10},      //
                                           Stellen2Fall{NAN, 98.99, 9},      //
                                           Stellen2Fall{NAN, 0.0099, 6},     //
                                           Stellen2Fall{NAN, 0.00099, 5},    //
                                           Stellen2Fall{NAN, NAN, 5},        //
                                           Stellen2Fall{990.0, 88.0, 9},     // 10 digits: +10
                                           Stellen2Fall{99.0, 90.0, 10},     //
                                           Stellen2Fall{99.0, 88.0, 9},      //
                                           Stellen2Fall{0.99, 0.9, 8}));     //

TEST(StellenHysterese, JederSchaetzerHatSeineEigene) {
  loesche_hysterese();
  EXPECT_EQ(berechne_stellen1(99.0, 10), 10);
  EXPECT_EQ(berechne_stellen2(88.0), 9);  // the F1 class gives F2 no offset
  EXPECT_EQ(berechne_stellen2(99.0), 10);
  EXPECT_EQ(berechne_stellen1(0.5, 10), 9);  // F1 still steps down from its own class
  EXPECT_EQ(berechne_stellen2(89.5), 10);    // y = 99.5 with the F2 offset of 10
}

}  // namespace
