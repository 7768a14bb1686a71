// The 1-PPS filter on the controller with its EEPROM: the LED progress while it
// fills, the time base it sets when full, and when it stores the offset (the
// first full result at once, then every L results).
#include <gtest/gtest.h>

#include <vector>

#include "G431_F1_messung_reg.h"
#include "G431_ext_referenzen.h"
#include "G431_gpio_timer.h"
#include "eeprom_board.h"

namespace {

using eeprom_test::EepromBoard;

constexpr double kTakt = 170000000.0;
constexpr uint16_t kLaenge = 10;

class GpsFilterStore : public ::testing::Test {
 protected:
  GpsFilterStore() {
    board_.power_on_for_calls();
    board_.run([] {
      F_ref = kTakt;
      gps_fil_laenge = kLaenge;
      loesche_gps_filter();
    });
  }
  // One accepted second of `ticks`; the cycles the EEPROM wrote meanwhile.
  size_t sample(double ticks) {
    const size_t before = board_.eeprom().write_cycles().size();
    board_.run([ticks] { bewerte_gps_signal(ticks, kTakt); });
    return board_.eeprom().write_cycles().size() - before;
  }
  int32_t stored_offset() const {
    const std::vector<uint8_t> b = board_.cells(80, 4);
    return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  }

  EepromBoard board_;
};

TEST_F(GpsFilterStore, TheFirstFullResultIsStoredAtOnceTheNextAfterLMore) {
  for (uint16_t c = 1; c < kLaenge; ++c) {
    EXPECT_EQ(sample(170000017.0), 0u) << "filling: nothing stored, sample " << c;
    EXPECT_EQ(gps_led_cnt, 100u * c) << "sample " << c;
    EXPECT_EQ(F1_taktfrequenz, 0.0) << "the time base waits for the full filter";
  }
  EXPECT_GT(sample(170000017.0), 0u) << "the first full result";
  // The sum of L samples carries rounding: the mean is 1.0000001 within 1e-15,
  // and the cut toward zero may land one unit low.
  EXPECT_NEAR(frequenz_offset, 10000, 1);
  EXPECT_EQ(stored_offset(), frequenz_offset);
  EXPECT_NEAR(F1_taktfrequenz, 170000017.0, 1e-6);
  EXPECT_EQ(gps_led_cnt, 1300u);

  for (uint16_t c = 1; c < kLaenge; ++c)
    EXPECT_EQ(sample(169999983.0), 0u) << "full result " << c + 1 << " is not stored";
  EXPECT_GT(sample(169999983.0), 0u) << "L results after the first";
  EXPECT_NEAR(frequenz_offset, -10000, 1);
  EXPECT_EQ(stored_offset(), frequenz_offset);
  EXPECT_NEAR(F1_taktfrequenz, 169999983.0, 1e-6) << "the mean of L samples";
  EXPECT_EQ(board_.faults(), "");
}

TEST_F(GpsFilterStore, EmptyingStartsTheDeadTimeAndTheStoreCountAfresh) {
  for (uint16_t c = 0; c < kLaenge + 3; ++c) sample(170000017.0);
  board_.run([] { loesche_gps_filter(); });
  EXPECT_EQ(gps_led_cnt, 0u);
  EXPECT_EQ(gps_totzeit, 5u);
  for (uint16_t c = 1; c < kLaenge; ++c) EXPECT_EQ(sample(170000034.0), 0u);
  EXPECT_GT(sample(170000034.0), 0u) << "the first full result after emptying is stored at once";
  EXPECT_NEAR(frequenz_offset, 20000, 1);
  EXPECT_EQ(stored_offset(), frequenz_offset);
}

}  // namespace
