// A board whose PLL never locks: every start of the PLL runs out its bounded
// wait, and the counter stays on HSI16 at 16 MHz with SystemCoreClock naming
// it. Its waits then last what they ask, as at 170 MHz: the splash is written
// at the pace of the display and stands its 2 s, the reference found stands its
// 1 s, on both cores.
#include <optional>
#include <string>

#include "counter_checks.h"
#include "display_history.h"
#include "image_test_support.h"

namespace image_tests {
namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

const sim::ScreenRows kSplash{"      vesk      ", "QUARLO-G431 V1.4"};
const sim::ScreenRows kFound{"int-Ref. erkannt", "10.00000000 MHz "};

struct Core {
  const char* name;
  bool image;
};

void PrintTo(const Core& c, std::ostream* os) {
  *os << c.name;
}

class FallbackClock : public ::testing::TestWithParam<Core> {
 protected:
  void SetUp() override {
    if (GetParam().image) SKIP_WITHOUT_IMAGE();
    sim::InstrumentConfig config;
    config.controller.timings.pll_lock = 100 * kSecond;  // past every bound of the firmware
    if (GetParam().image) config = on_image(config);
    counter_.emplace(config);
    counter_->power_on();
  }
  void TearDown() override {
    if (counter_) counter_checks::expect_no_hardware_fault(*counter_);
  }
  const sim::Hd44780& display() { return counter_->display(); }
  std::optional<sim::Instrument> counter_;
};

// From the first character of a screen written onto a blank display to the
// whole screen.
std::optional<Picoseconds> writing_time(const sim::Hd44780& display, const sim::ScreenRows& rows) {
  const auto done = display_history::shown_at(display, rows);
  if (!done) return std::nullopt;
  const sim::ScreenRows blank(rows.size(), std::string(rows[0].size(), ' '));
  Picoseconds started = *done;
  const auto& history = display.history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->time > *done) continue;
    if (it->rows == blank) break;
    started = it->time;
  }
  return *done - started;
}

TEST_P(FallbackClock, WaitsLastWhatTheyAskOnHsi16) {
  counter_->run_for(2500 * kMillisecond);
  const sim::ClockState clock = counter_->clock_state();
  EXPECT_STREQ(clock.source, "hsi16");
  EXPECT_EQ(clock.sysclk_hz, 16e6);

  // 2 commands and 32 characters, each a few status reads and two half bytes
  // with waits of 1 us: under 6 ms at 16 MHz on either core. A wait 4 ms too
  // long made each character take 53 ms.
  const auto splash = display_history::shown_at(display(), kSplash);
  ASSERT_TRUE(splash) << "no splash within 2.5 s of power-on";
  EXPECT_LT(*writing_time(display(), kSplash), 10 * kMillisecond) << "writing the splash";

  counter_->run_for(5500 * kMillisecond);
  const auto gone = display_history::left_at(display(), kSplash, *splash);
  ASSERT_TRUE(gone);
  EXPECT_NEAR(sim::ps_to_seconds(*gone - *splash), 2.0, 0.002) << "the splash stands 2 s";

  // The PLL from the reference does not lock either: the reference found
  // stands 1 s, and the search begins again.
  const auto found = display_history::shown_at(display(), kFound, *gone);
  ASSERT_TRUE(found) << "no reference found";
  const auto left = display_history::left_at(display(), kFound, *found);
  ASSERT_TRUE(left);
  EXPECT_NEAR(sim::ps_to_seconds(*left - *found), 1.0, 0.002) << "the reference found stands 1 s";
  EXPECT_STREQ(counter_->clock_state().source, "hsi16");
}

INSTANTIATE_TEST_SUITE_P(Cores, FallbackClock,
                         ::testing::Values(Core{"Host", false}, Core{"Image", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_tests
