// A power cycle inside one process behaves like a real reboot: the firmware's
// RAM comes back as the start-up code leaves it, and the start-up runs again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "G431_F1_messung_reg.h"
#include "G431_gpio_timer.h"
#include "counter_checks.h"
#include "firmware_ram.h"
#include "instrument.h"
#include "main.h"

namespace {

TEST(Reboot, PowerOnRestoresTheFirmwareRamAndStartsAgain) {
  sim::Instrument counter;
  counter.power_on();
  counter.run_for(counter_checks::kStartup);
  ASSERT_STREQ(counter.clock_state().source, "pll-hse");
  counter.power_off();
  EXPECT_FALSE(sim::FirmwareRam::equals_initial_image())
      << "a run must have changed the firmware's variables";

  counter.power_on();
  EXPECT_TRUE(sim::FirmwareRam::equals_initial_image());
  // Stale statics (the delay timer's remembered clock among them) would keep
  // the second start from reaching the reference PLL without a fault.
  counter.run_for(counter_checks::kStartup);
  EXPECT_STREQ(counter.clock_state().source, "pll-hse");
  // The measuring phase runs on N - 2 (M 3, N 100) without an F1 signal.
  EXPECT_NEAR(counter.clock_state().sysclk_hz, 10e6 * 100 / 3 / 2, 1e-3);
  counter_checks::expect_no_hardware_fault(counter);
}

// A harness that sets the firmware up once puts a copy of its RAM back before
// each run: every variable must then hold what it held when the copy was taken.
TEST(Reboot, RamCopyPutBackRestoresEveryVariable) {
  sim::Instrument counter;
  counter.power_on_without_firmware();
  counter.call_firmware([] { HAL_Init(); }, sim::kSecond);
  const std::vector<std::byte> copy = sim::FirmwareRam::copy();
  const uint32_t clock_before = SystemCoreClock;
  counter.call_firmware(
      [] {
        SystemClock_Config();
        F1_messzeit = F1_messzeit + 1;
        delay_us(1);  // sets up TIM4 and keeps the clock in its static
      },
      sim::kSecond);
  ASSERT_NE(SystemCoreClock, clock_before);

  sim::FirmwareRam::restore(copy);
  EXPECT_EQ(SystemCoreClock, clock_before);
  const auto live = sim::FirmwareRam::section();
  for (const sim::RamRange& r : sim::FirmwareRam::variables()) {
    EXPECT_TRUE(std::equal(live.begin() + r.offset, live.begin() + r.offset + r.size,
                           copy.begin() + r.offset))
        << "variable bytes at " << r.offset;
  }
  EXPECT_THROW(sim::FirmwareRam::restore(std::vector<std::byte>(copy.size() - 1)),
               std::invalid_argument);
}

}  // namespace
