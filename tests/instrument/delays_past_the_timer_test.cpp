// The firmware's microsecond waits taken past the timer last exactly as long
// as asked, leave TIM4 off and take interrupts while they run (the HAL's 1 ms
// tick goes on through 3 ms of waits); without the shortcut the firmware's own
// delay_us runs TIM4 and lasts as long.
#include <gtest/gtest.h>

#include "G431_ee_iic.h"
#include "board.h"
#include "instrument.h"
#include "main.h"

namespace {

using sim::kMicrosecond;
using sim::Picoseconds;

constexpr int kWaits = 3000;  // of 1 us each, through the two-wire bus's short wait

struct Waited {
  Picoseconds span = 0;
  uint32_t ticks = 0;
  bool tim4_on = false;
};

Waited wait_through_the_bus_delay(bool past_the_timer) {
  sim::InstrumentConfig config;
  config.delays_past_the_timer = past_the_timer;
  sim::Instrument counter(config);
  counter.power_on_without_firmware();
  Waited waited;
  counter.call_firmware(
      [&] {
        HAL_Init();
        SystemClock_Config();
        const uint32_t tick = HAL_GetTick();
        const Picoseconds start = counter.now();
        for (int i = 0; i < kWaits; ++i) kurz_warten();
        waited.span = counter.now() - start;
        waited.ticks = HAL_GetTick() - tick;
        waited.tim4_on = (RCC->APB1ENR1 & RCC_APB1ENR1_TIM4EN) != 0;
      },
      sim::kSecond);
  return waited;
}

TEST(DelaysPastTheTimer, LastAsAskedWithInterruptsTakenAndTim4LeftOff) {
  const Waited waited = wait_through_the_bus_delay(true);
  EXPECT_GE(waited.span, kWaits * kMicrosecond);
  EXPECT_LT(waited.span, kWaits * kMicrosecond + 2 * kMicrosecond) << "a tick's handler at most";
  EXPECT_NEAR(waited.ticks, 3, 1);
  EXPECT_FALSE(waited.tim4_on);
}

// The firmware's own wait lasts what the shortcut's lasts, 1 us, and the few
// register accesses of its call (some 0.1 us at 170 MHz).
TEST(DelaysPastTheTimer, AreTheFirmwaresOwnByDefaultAndLastAsLong) {
  const Waited waited = wait_through_the_bus_delay(false);
  EXPECT_TRUE(waited.tim4_on);
  EXPECT_GE(waited.span, kWaits * kMicrosecond) << "each wait at least 1 us";
  const Picoseconds call = 6 * 10 * kMicrosecond / 170;  // 6 accesses of 10 cycles
  EXPECT_LT(waited.span, kWaits * (kMicrosecond + call)) << "each wait at most 1 us and its call";
  EXPECT_NEAR(waited.ticks, waited.span / sim::kMillisecond, 1);
}

}  // namespace
