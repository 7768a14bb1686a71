// The time stamps that F1 (TIM17) and F2 (TIM8) share: a 16-bit capture and the
// wraps counted so far give the tick count in 64 bits, also across 2^32 ticks
// (17.9 s at 240 MHz). And the time-out that a measurement waits for its ending
// edge, from its gate time and the stored time-out.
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

struct TimeoutFall {
  uint32_t messzeit, timeout, wirksam;
  friend void PrintTo(const TimeoutFall& f, std::ostream* os) {
    *os << f.messzeit << " ms gate, " << f.timeout << " ms time-out";
  }
};

class WirksamerTimeout : public ::testing::TestWithParam<TimeoutFall> {};

TEST_P(WirksamerTimeout, WartetUeberDieMesszeitHinaus) {
  const TimeoutFall& f = GetParam();
  EXPECT_EQ(berechne_wirksamen_timeout(f.messzeit, f.timeout), f.wirksam);
}

INSTANTIATE_TEST_SUITE_P(
    Einstellungen, WirksamerTimeout,
    ::testing::Values(
        // Up to half the time-out the stored time-out is the one in force.
        TimeoutFall{1000, 5000, 5000}, TimeoutFall{666, 5000, 5000}, TimeoutFall{200, 1500, 1500},
        TimeoutFall{2500, 5000, 5000},
        // Above, twice the gate time; from the time-out on, gate time plus time-out.
        TimeoutFall{3000, 5000, 6000}, TimeoutFall{4999, 5000, 9998},
        TimeoutFall{5000, 5000, 10000}, TimeoutFall{6000, 5000, 11000},
        TimeoutFall{20000, 24999, 40000}, TimeoutFall{25000, 25000, 50000},
        TimeoutFall{25000, 1, 25001},
        // A time-out of 0 allows no pause at all, as before: the gate time itself.
        TimeoutFall{1000, 0, 1000}, TimeoutFall{0, 0, 0}, TimeoutFall{0, 5000, 5000},
        // Values only a damaged EEPROM holds: no wrap of the sum.
        TimeoutFall{0xFFFFFFFF, 5000, 0xFFFFFFFF}, TimeoutFall{0x80000000, 0x80000000, 0xFFFFFFFF},
        TimeoutFall{1000, 0xFFFFFFFF, 0xFFFFFFFF}));

// Edges every `pause` ms from the last end at 0: the measurement ends at the
// first edge at or after the gate time.
uint64_t ende_bei(uint64_t messzeit, uint64_t pause) {
  return (messzeit + pause - 1) / pause * pause;
}

// Every signal whose edges come less than the time-out apart ends its measurement
// before the time-out runs out, whatever the gate time; the time-out is never
// shorter than the stored one, and a signal that stops is noticed within gate
// time plus time-out.
TEST(WirksamerTimeout, JedesSignalMitPausenUnterDemTimeoutEndetVorIhm) {
  const uint32_t timeouts[] = {1, 2, 3, 100, 999, 1000, 1500, 5000, 24999, 25000};
  for (uint32_t timeout : timeouts) {
    for (uint32_t messzeit = 1; messzeit <= 25000; messzeit += (messzeit < 60 ? 1 : 37)) {
      const uint32_t wirksam = berechne_wirksamen_timeout(messzeit, timeout);
      ASSERT_GE(wirksam, timeout);
      ASSERT_LE(uint64_t{wirksam}, uint64_t{messzeit} + timeout);
      for (uint32_t pause : {uint32_t{1}, timeout / 3 + 1, timeout / 2 + 1, timeout - 1,
                             messzeit / 2 + 1, messzeit - 1, messzeit, messzeit + 1}) {
        if (pause == 0 || pause >= timeout) continue;
        ASSERT_LT(ende_bei(messzeit, pause), wirksam)
            << messzeit << " ms gate, " << timeout << " ms time-out, pauses of " << pause;
      }
    }
  }
}

}  // namespace
