// The time stamps that F1 (TIM17) and F2 (TIM8) share: a 16-bit capture and the
// wraps counted so far give the tick count in 64 bits, also across 2^32 ticks
// (17.9 s at 240 MHz).
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "G431_F1_messung_reg.h"

namespace {

constexpr uint64_t kWrap = 65536;
constexpr uint64_t kZweiHoch32 = uint64_t{1} << 32;

struct StempelFall {
  const char* name;
  uint64_t ueberlauf;
  uint32_t capture;
  bool offen;  // the wrap flag was set when the capture was read
  uint64_t erwartet;
  friend void PrintTo(const StempelFall& f, std::ostream* os) { *os << f.name; }
};

class Zeitstempel : public ::testing::TestWithParam<StempelFall> {};

TEST_P(Zeitstempel, ZaehltEinenNochOffenenUeberlaufNurVorDemCapture) {
  const StempelFall& f = GetParam();
  EXPECT_EQ(berechne_zeitstempel(f.ueberlauf, f.capture, f.offen), f.erwartet);
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, Zeitstempel,
    ::testing::Values(
        StempelFall{"OhneUeberlauf", 5 * kWrap, 1234, false, 5 * kWrap + 1234},
        StempelFall{"OffenUnten", 5 * kWrap, 0x10, true, 6 * kWrap + 0x10},
        StempelFall{"OffenGrenze", 5 * kWrap, 0x7FFF, true, 6 * kWrap + 0x7FFF},
        StempelFall{"OffenOben", 5 * kWrap, 0x8000, true, 5 * kWrap + 0x8000},
        StempelFall{"OffenGanzOben", 5 * kWrap, 0xFFFF, true, 5 * kWrap + 0xFFFF},
        // Bits above the 16 of the capture register are none of the count.
        StempelFall{"NurSechzehnBitCapture", 5 * kWrap, 0x12345, false, 5 * kWrap + 0x2345},
        StempelFall{"JenseitsVon32Bit", 0x10000 * kWrap, 0x20, false, 0x10000 * kWrap + 0x20},
        // The wrap that makes 2^32 is still flagged: the count goes on past 32 bits
        // (a count of 32 bits would start again at 0x20).
        StempelFall{"OffenUeberDie32BitGrenze", kZweiHoch32 - kWrap, 0x20, true,
                    kZweiHoch32 + 0x20},
        StempelFall{"JenseitsVon33Bit", 3 * kZweiHoch32, 0x8000, true, 3 * kZweiHoch32 + 0x8000}),
    [](const auto& info) { return std::string(info.param.name); });

// How a handler can find the count at a capture taken at tick `t`: the wrap before
// it counted, that wrap still flagged (the handler comes right after it, so the
// capture lies early in the period), or the next wrap flagged already (it came
// between the capture and the read of the status, late in the period).
enum class Lage { Gezaehlt, UeberlaufOffen, UeberlaufDanach };

uint64_t stempel_bei(uint64_t t, Lage lage) {
  const uint32_t capture = static_cast<uint32_t>(t % kWrap);
  const uint64_t gezaehlt = t - capture;
  switch (lage) {
    case Lage::UeberlaufOffen:
      return berechne_zeitstempel(gezaehlt - kWrap, capture, true);
    case Lage::UeberlaufDanach:
      return berechne_zeitstempel(gezaehlt, capture, true);
    default:
      return berechne_zeitstempel(gezaehlt, capture, false);
  }
}

// Ticks around 2^32 and beyond, as each of the handlers can read them.
TEST(ZeitstempelUeber32Bit, GibtDieZahlDerTicksInJederLage) {
  const std::vector<uint64_t> ticks = {kZweiHoch32 - kWrap + 5,
                                       kZweiHoch32 - 1,
                                       kZweiHoch32,
                                       kZweiHoch32 + 1,
                                       kZweiHoch32 + 0x7FFF,
                                       kZweiHoch32 + 0x8000,
                                       kZweiHoch32 + 0xFFFF,
                                       2 * kZweiHoch32 + 0x1234,
                                       4800000000,
                                       9600000123,
                                       0xFFFFFFFFFFFF0010};
  for (uint64_t t : ticks) {
    EXPECT_EQ(stempel_bei(t, Lage::Gezaehlt), t) << t;
    if (t % kWrap < kWrap / 2)
      EXPECT_EQ(stempel_bei(t, Lage::UeberlaufOffen), t) << t;
    else
      EXPECT_EQ(stempel_bei(t, Lage::UeberlaufDanach), t) << t;
  }
}

// 20 pulses of a 1 Hz signal on F2 at 235 MHz (the counter's first clock at the
// 240 MHz target): 4.7e9 ticks, the start below 2^32 and the end above. With 32
// bits the interval came out 4.7e9 - 2^32 ticks long, 1.7 s instead of 20.
TEST(ZeitstempelUeber32Bit, EinIntervallUeberDie32BitGrenzeIstSoLangWieEsDauerte) {
  constexpr double kTakt = 235000000.0;
  constexpr uint64_t kTicks = 20 * 235000000ull;
  for (uint64_t start : {kZweiHoch32 - 1000, kZweiHoch32 - 3 * kWrap / 4, uint64_t{123456789}}) {
    for (Lage lage : {Lage::Gezaehlt, Lage::UeberlaufOffen, Lage::UeberlaufDanach}) {
      const uint64_t ende = start + kTicks;
      const bool lage_moeglich =
          lage == Lage::Gezaehlt || (lage == Lage::UeberlaufOffen) == (ende % kWrap < kWrap / 2);
      if (!lage_moeglich) continue;
      const uint64_t mess_zeit = stempel_bei(ende, lage) - stempel_bei(start, Lage::Gezaehlt);
      ASSERT_EQ(mess_zeit, kTicks) << "from " << start;
      EXPECT_DOUBLE_EQ(20.0 / (static_cast<double>(mess_zeit) / kTakt), 1.0);
    }
  }
}

}  // namespace
