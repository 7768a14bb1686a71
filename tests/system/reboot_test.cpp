// A power cycle inside one process behaves like a real reboot: the firmware's
// RAM comes back as the start-up code leaves it, and the start-up runs again.
#include <gtest/gtest.h>

#include "counter_checks.h"
#include "firmware_ram.h"
#include "instrument.h"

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

}  // namespace
