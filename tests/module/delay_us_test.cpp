// delay_us on TIM4 at every clock the counter runs on: HSI16 (16 MHz), the
// HSI16 PLL (170 and 240 MHz) and the reference PLL on N - 2, N and N + 1 of a
// 10 MHz reference (166.67, 170 and 171.67 MHz). A wait lasts what it asks to
// within a count of the clock and a read of the flag, from the first on; waits
// of different lengths differ by exactly their difference; the tick's key
// samples meanwhile take nothing from it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "G431_ext_referenzen.h"
#include "G431_gpio_timer.h"
#include "board.h"
#include "inline_counter.h"

namespace modul {
namespace {

struct Clock {
  const char* name;
  double hz;                    // the core clock the set-up gives
  std::function<void()> setup;  // in the firmware's thread
};

void PrintTo(const Clock& c, std::ostream* os) {
  *os << c.name;
}

void reference_pll(uint32_t pll_n) {
  HAL_Init();
  SystemClock_Config();
  aktiviere_referenz(0);
  HSE_testen();
  aktiviere_HSE_pll(3, pll_n, 10000000);
}

const Clock kClocks[] = {
    {"Hsi16", 16e6, [] { HAL_Init(); }},
    {"HsiPll170", 170e6,
     [] {
       HAL_Init();
       SystemClock_Config();
     }},
    {"HsiPll240", 240e6,
     [] {
       HAL_Init();
       SystemClock_Config();
       uint32_t acr = FLASH->ACR;
       FLASH->ACR = (acr & ~FLASH_ACR_LATENCY) | (6u << FLASH_ACR_LATENCY_Pos);
       soll_frequenz = 240000000;
       HSI_einschalten();
     }},
    {"ReferenceN100", 10e6 * 100 / 3 / 2, [] { reference_pll(100); }},
    {"ReferenceN102", 10e6 * 102 / 3 / 2, [] { reference_pll(102); }},
    {"ReferenceN103", 10e6 * 103 / 3 / 2, [] { reference_pll(103); }},
};

class DelayUs : public ::testing::TestWithParam<Clock> {
 protected:
  void SetUp() override {
    counter_.call(GetParam().setup);
    ASSERT_NEAR(counter_.board().clock_state().sysclk_hz, GetParam().hz, 1.0);
  }
  // How long delay_us(us) takes, interrupts held off unless `with_interrupts`.
  Picoseconds span(uint32_t us, bool with_interrupts = false) {
    Picoseconds taken = 0;
    counter_.call(
        [&] {
          const uint32_t zustand = with_interrupts ? 0 : sperre_interrupts();
          const Picoseconds start = counter_.now();
          delay_us(us);
          taken = counter_.now() - start;
          if (!with_interrupts) gib_interrupts_frei(zustand);
        },
        2 * kSecond);
    return taken;
  }
  // A count of the clock and a read of the register.
  Picoseconds slack() const {
    const double cycle_ps = 1e12 / GetParam().hz;
    return static_cast<Picoseconds>(std::ceil(cycle_ps * (1 + 10)));
  }
  InlineCounter counter_;
};

TEST_P(DelayUs, LastsWhatItAsksFromTheFirstMicrosecondOn) {
  span(1);  // the first call sets the timer up
  const Picoseconds one = span(1);
  EXPECT_GE(one, kMicrosecond);
  // The call itself: a few register accesses before and after the wait.
  EXPECT_LT(one, kMicrosecond + 4 * kMicrosecond * 16e6 / GetParam().hz);
  for (uint32_t us : {2u, 5u, 37u, 1000u, 100000u, 1500000u}) {
    SCOPED_TRACE(std::to_string(us) + " us");
    const Picoseconds longer = span(us);
    EXPECT_NEAR(static_cast<double>(longer - one), static_cast<double>((us - 1) * kMicrosecond),
                static_cast<double>(slack()));
  }
  counter_.expect_no_fault();
}

TEST_P(DelayUs, TheTicksKeySamplesTakeNothingFromAWait) {
  counter_.call([] { init_t15(); });
  span(1);
  const Picoseconds one = span(1);
  // 100 ms: about nine key samples, each a wait of its own inside this one.
  const Picoseconds hundred_ms = span(100000, true);
  EXPECT_GE(hundred_ms, 100 * kMillisecond);
  EXPECT_LT(hundred_ms - one, 100 * kMillisecond + 20 * kMicrosecond * 16e6 / GetParam().hz)
      << "at most one tick's handler past the end";
  counter_.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(Clocks, DelayUs, ::testing::ValuesIn(kClocks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace modul
