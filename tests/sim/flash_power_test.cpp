// The flash interface's wait states and the power controller's voltage range
// and boost mode, driven through their registers: each value the firmware
// writes and those the chip does not take. What the clock limits make of them
// is the clock controller's test.
#include "flash_power.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "g431_register.h"
#include "model_test.h"

namespace sim {
namespace {

constexpr uint32_t kAcr = offsetof(FLASH_TypeDef, ACR), kFlashCr = offsetof(FLASH_TypeDef, CR);
constexpr uint32_t kPwrCr1 = offsetof(PWR_TypeDef, CR1), kPwrCr3 = offsetof(PWR_TypeDef, CR3),
                   kPwrSr1 = offsetof(PWR_TypeDef, SR1), kPwrSr2 = offsetof(PWR_TypeDef, SR2),
                   kPwrCr5 = offsetof(PWR_TypeDef, CR5);

class FlashPowerTest : public ModelTest {
 protected:
  FlashPowerTest() {
    flash.on_change([this] { ++flash_changes; });
    power.on_change([this] { ++power_changes; });
  }
  FlashInterface flash{context};
  PowerControl power{context};
  int flash_changes = 0, power_changes = 0;
};

TEST_F(FlashPowerTest, ResetValuesAreTheChipsOwn) {
  // ICEN, DCEN, DBG_SWEN and one wait state, as the vendor data gives FLASH_ACR.
  EXPECT_EQ(flash.read(kAcr, 4), 0x00040601u);
  EXPECT_EQ(flash.latency(), 1u);
  EXPECT_EQ(flash.read(kFlashCr, 4), 0xC0000000u) << "LOCK and OPTLOCK";
  EXPECT_EQ(power.read(kPwrCr1, 4), PWR_CR1_VOS_RANGE1);
  EXPECT_EQ(power.read(kPwrCr3, 4), 1u << 15) << "EIWUL";
  EXPECT_EQ(power.read(kPwrCr5, 4), PWR_CR5_R1MODE) << "range 1 without boost";
  EXPECT_FALSE(power.boost_mode());
  EXPECT_FALSE(power.range2());
}

// LATENCY takes every value of its four bits and is in force at once; the
// firmware writes 4 (170 MHz) and 6 (above). Bits that are no field read 0.
TEST_F(FlashPowerTest, LatencyIsTheAcrFieldAsWritten) {
  struct Case {
    uint32_t written;
    uint32_t latency;
    uint32_t reads;
  };
  const Case cases[] = {
      {0x00000600u | 4, 4, 0x00000604u}, {0x00000700u | 6, 6, 0x00000706u}, {0, 0, 0}, {15, 15, 15},
      {0xFFFFFFFFu, 15, 0x00047F0Fu},    {0x0000F0F0u | 2, 2, 0x00007002u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const int changes = flash_changes;
    flash.write(kAcr, c.written, 4);
    EXPECT_EQ(flash.latency(), c.latency);
    EXPECT_EQ(flash.read(kAcr, 4), c.reads);
    EXPECT_EQ(flash_changes, changes + 1) << "the clock limits are checked again";
  }
}

// VOS takes range 1 and range 2; 00 and 11 are reserved and keep the range.
TEST_F(FlashPowerTest, VoltageScalingTakesTheTwoRanges) {
  faults_expected = true;
  struct Case {
    uint32_t vos;
    bool reserved;
    bool range2;
  };
  const Case cases[] = {{2, false, true}, {1, false, false}, {0, true, false}, {3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vos);
    log.clear();
    power.reset();
    power.write(kPwrCr1, c.vos << PWR_CR1_VOS_Pos | 1u << 8, 4);  // with DBP
    const uint32_t vos = c.reserved ? 1 : c.vos;
    EXPECT_EQ(power.read(kPwrCr1, 4), vos << PWR_CR1_VOS_Pos | 1u << 8);
    EXPECT_EQ(power.range2(), c.range2);
    EXPECT_EQ(fault_codes(),
              c.reserved ? std::vector<std::string>{"reserved-value"} : std::vector<std::string>{});
  }
}

// Boost mode is range 1 with R1MODE cleared, as the firmware sets it up.
TEST_F(FlashPowerTest, BoostModeIsRangeOneWithR1modeCleared) {
  struct Case {
    uint32_t vos;
    uint32_t r1mode;
    bool boost;
  };
  const Case cases[] = {{1, 0, true}, {1, 1, false}, {2, 0, false}, {2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "VOS " << c.vos << ", R1MODE " << c.r1mode);
    power.reset();
    const int changes = power_changes;
    power.write(kPwrCr1, c.vos << PWR_CR1_VOS_Pos, 4);
    power.write(kPwrCr5, c.r1mode << 8, 4);
    EXPECT_EQ(power.boost_mode(), c.boost);
    EXPECT_EQ(power_changes, changes + 2);
    EXPECT_EQ(power.read(kPwrSr2, 4) & PWR_SR2_VOSF, 0u) << "the regulator settles at once";
  }
}

TEST_F(FlashPowerTest, PullRegistersOfEveryPortAreStored) {
  for (uint32_t offset = 0x20; offset <= 0x54; offset += 4) {
    power.write(offset, 0x1000u + offset, 4);
    EXPECT_EQ(power.read(offset, 4), 0x1000u + offset) << offset;
  }
}

TEST_F(FlashPowerTest, WritesTheChipDoesNotTakeAreFaults) {
  faults_expected = true;
  struct Case {
    const char* what;
    bool to_flash;
    uint32_t offset;
    const char* code;
  };
  const Case cases[] = {
      {"PWR SR1", false, kPwrSr1, "read-only-register"},
      {"PWR SR2", false, kPwrSr2, "read-only-register"},
      {"PWR before PUCRA", false, 0x1C, "unmodelled-register"},
      {"PWR past PDCRG", false, 0x58, "unmodelled-register"},
      {"PWR past CR5", false, 0x84, "unmodelled-register"},
      {"FLASH before OPTR", true, 0x1C, "unmodelled-register"},
      {"FLASH past OPTR", true, 0x24, "unmodelled-register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    if (c.to_flash) {
      flash.write(c.offset, 1, 4);
    } else {
      power.write(c.offset, 1, 4);
    }
    EXPECT_EQ(fault_codes(), std::vector<std::string>{c.code});
  }
  EXPECT_EQ(power.read(kPwrSr2, 4), 0u);
}

}  // namespace
}  // namespace sim
