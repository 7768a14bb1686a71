// The LED half of the 1 ms tick. Until the measurements load led_cnt and
// gps_led_cnt, both counters stay 0: the tick then drives PB4 and PF1 low on
// every pass. The test makes the two pins outputs, as the measurement set-up
// will, and lights them itself.
#include <gtest/gtest.h>

#include "inline_counter.h"

namespace modul {
namespace {

void leds_als_ausgang_und_an() {
  uint32_t moder = GPIOB->MODER;
  GPIOB->MODER = (moder & ~(3u << 8)) | (1u << 8);
  moder = GPIOF->MODER;
  GPIOF->MODER = (moder & ~(3u << 2)) | (1u << 2);
  GPIOB->BSRR = 1u << 4;
  GPIOF->BSRR = 1u << 1;
}

TEST(TickLeds, WithNothingLoadedTheTickPutsBothLedsOutWithinOneTick) {
  InlineCounter counter;
  counter.start();
  counter.call(leds_als_ausgang_und_an);
  counter.poll_keys(50 * kMillisecond);
  for (sim::LedMonitor* led : {&counter.board().led_measurement(), &counter.board().led_pps()}) {
    ASSERT_EQ(led->intervals().size(), 1u);
    EXPECT_LE(led->intervals()[0].off - led->intervals()[0].on, kMillisecond);
    EXPECT_FALSE(led->lit());
  }
  counter.expect_no_fault();
}

}  // namespace
}  // namespace modul
