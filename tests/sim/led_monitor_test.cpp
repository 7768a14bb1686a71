// Module tests of the LED model on PB4 of a GPIO port in its reset state, lit
// and darkened through BSRR the way the tick drives it.
#include "led_monitor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "g431_register.h"

namespace sim {
namespace {

constexpr uint32_t kModer = offsetof(GPIO_TypeDef, MODER), kPupdr = offsetof(GPIO_TypeDef, PUPDR),
                   kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr int kPb4 = 4;
constexpr Picoseconds kMs = kMillisecond;

bool operator==(const LitInterval& a, const LitInterval& b) {
  return a.on == b.on && a.off == b.off;
}

class LedMonitorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const HardwareRecord& f : log.faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }
  void make_output() {
    gpiob.write(kModer, (gpiob.read(kModer, 4) & ~(3u << 2 * kPb4)) | 1u << 2 * kPb4, 4);
  }
  void set_at(Picoseconds t, bool high) {
    events.advance_to(t);
    gpiob.write(kBsrr, high ? 1u << kPb4 : 1u << (kPb4 + 16), 4);
  }

  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  GpioPort gpiob{context, 'B', 0xFFFFFEBFu, 0x00000100u,
                 0};  // PB4: debug alternate function, pull-up
  LedMonitor led{events, gpiob, kPb4};
};

TEST_F(LedMonitorTest, PullUpAloneDoesNotLightIt) {
  ASSERT_EQ((gpiob.read(kPupdr, 4) >> 2 * kPb4) & 3u, 1u);
  EXPECT_FALSE(led.lit());
  EXPECT_FALSE(gpiob.level(kPb4));
  make_output();
  set_at(1 * kMs, true);
  EXPECT_TRUE(led.lit());
  EXPECT_TRUE(gpiob.level(kPb4));  // and no contention (TearDown)
}

TEST_F(LedMonitorTest, OneMillisecondPulseCountsOneMillisecond) {
  make_output();
  set_at(10 * kMs, true);
  set_at(11 * kMs, false);
  events.advance_to(20 * kMs);
  EXPECT_EQ(led.on_time(20 * kMs), 1 * kMs);
  EXPECT_EQ(led.intervals(), (std::vector<LitInterval>{{10 * kMs, 11 * kMs}}));
  EXPECT_FALSE(led.lit());
}

TEST_F(LedMonitorTest, OnTimeCountsEveryIntervalInsideTheWindow) {
  make_output();
  set_at(10 * kMs, true);
  set_at(11 * kMs, false);
  set_at(15 * kMs, true);
  set_at(15 * kMs + 500, true);  // already lit: no new interval
  EXPECT_TRUE(led.lit());
  EXPECT_EQ(led.intervals(), (std::vector<LitInterval>{{10 * kMs, 11 * kMs}, {15 * kMs, kNever}}));

  struct Window {
    Picoseconds from, until, expected;
  };
  const Window windows[] = {
      {0, 10 * kMs, 0},
      {0, 10 * kMs + 1, 1},
      {0, 15 * kMs, 1 * kMs},
      {0, 17 * kMs, 3 * kMs},  // the open interval counts up to `until`
      {10 * kMs + kMs / 2, 16 * kMs, kMs / 2 + 1 * kMs},
      {11 * kMs, 15 * kMs, 0},
      {20 * kMs, 10 * kMs, 0},
  };
  for (const Window& w : windows) {
    EXPECT_EQ(led.on_time(w.from, w.until), w.expected) << w.from << ".." << w.until;
  }
}

TEST_F(LedMonitorTest, RestartForgetsTheHistoryAndKeepsThePresentState) {
  make_output();
  set_at(1 * kMs, true);
  set_at(2 * kMs, false);
  set_at(3 * kMs, true);
  events.advance_to(4 * kMs);
  led.restart();
  EXPECT_EQ(led.intervals(), (std::vector<LitInterval>{{4 * kMs, kNever}}));
  set_at(5 * kMs, false);
  EXPECT_EQ(led.on_time(10 * kMs), 1 * kMs);
}

// A long run with a limited history: thousands of 2 ms flashes every 10 ms.
// Ranges that take in every dropped interval still count their lit time; the
// kept ones count exactly.
TEST_F(LedMonitorTest, ALimitedHistoryKeepsTheLitTimeOfWhatItDropped) {
  led.set_history_limit(20);
  make_output();
  constexpr int kFlashes = 5000;
  for (int i = 0; i < kFlashes; ++i) {
    set_at((10 * i + 1) * kMs, true);
    set_at((10 * i + 3) * kMs, false);
  }
  const Picoseconds end = 10 * kFlashes * kMs;
  events.advance_to(end);
  EXPECT_LE(led.intervals().size(), 40u);
  EXPECT_EQ(led.flashes(), static_cast<uint64_t>(kFlashes));
  EXPECT_EQ(led.on_time(end), 2 * kFlashes * kMs);
  EXPECT_EQ(led.on_time(end - 100 * kMs, end), 20 * kMs);  // the last ten flashes, all kept
  led.restart();
  EXPECT_EQ(led.on_time(end), 0);
  EXPECT_EQ(led.flashes(), 0u);
}

}  // namespace
}  // namespace sim
