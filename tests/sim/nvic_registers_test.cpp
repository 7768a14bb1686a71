// The NVIC and SCB register blocks through the bus: what the counter writes
// works and leaves no fault; a write the chip ignores or the model does not
// have is a hardware fault, as in every other model.
#include "nvic_registers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stm32g431.h"

namespace {

constexpr uint32_t kNvic = 0xE000E100u, kScb = 0xE000ED00u;

class NvicScbRegisters : public ::testing::Test {
 protected:
  std::vector<std::string> fault_codes() {
    std::vector<std::string> codes;
    for (const auto& f : mcu.log().faults()) codes.push_back(f.code);
    return codes;
  }
  sim::Stm32g431 mcu;
};

TEST_F(NvicScbRegisters, WritesTheCounterMakesTakeEffectWithoutFault) {
  mcu.write(kNvic + 0x000 + 4, 1u << (54 - 32), 4);  // ISER1: TIM6_DAC
  mcu.write(kNvic + 0x300 + 54, 0xE0, 1);            // IP[54]
  mcu.write(kScb + 0x0C, 0x05FA0000u | 3u << 8, 4);  // AIRCR: PRIGROUP 3 with the key
  mcu.write(kScb + 0x23, 0xF0, 1);                   // SHP[11]: SysTick priority
  mcu.set_primask(1);                                // SysTick stays pending
  mcu.write(kScb + 0x04, 1u << 26, 4);               // ICSR: PENDSTSET
  mcu.write(kScb + 0x88, 0xFu << 20, 4);             // CPACR: FPU on
  EXPECT_TRUE(mcu.nvic().enabled(sim::kFirstIrqException + 54));
  EXPECT_EQ(mcu.nvic().irq_priority(54), 0xE0);
  EXPECT_EQ(mcu.nvic().priority_grouping(), 3u);
  EXPECT_EQ(mcu.nvic().system_priority(sim::kExceptionSysTick), 0xF0);
  EXPECT_TRUE(mcu.nvic().pending(sim::kExceptionSysTick));
  EXPECT_EQ(mcu.read(kScb + 0x88, 4), 0xFu << 20);
  EXPECT_TRUE(fault_codes().empty());
}

struct IgnoredWrite {
  const char* what;
  uint32_t address;
  uint32_t value;
  unsigned width;
  const char* code;
};

class NvicScbIgnoredWrites : public NvicScbRegisters,
                             public ::testing::WithParamInterface<IgnoredWrite> {};

TEST_P(NvicScbIgnoredWrites, AreRecordedAsAFault) {
  const IgnoredWrite& w = GetParam();
  const uint32_t grouping = mcu.nvic().priority_grouping();
  mcu.write(w.address, w.value, w.width);
  EXPECT_EQ(fault_codes(), std::vector<std::string>{w.code});
  EXPECT_EQ(mcu.nvic().priority_grouping(), grouping);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, NvicScbIgnoredWrites,
    ::testing::Values(
        IgnoredWrite{"ActiveBits", kNvic + 0x200, 1u, 4, "read-only-register"},
        IgnoredWrite{"GapAfterIser", kNvic + 0x020, 1u, 4, "unmodelled-register"},
        IgnoredWrite{"IserWordPastThePart", kNvic + 0x010, 1u, 4, "unmodelled-register"},
        IgnoredWrite{"PriorityPastThePart", kNvic + 0x300 + 102, 0x40, 1, "unmodelled-register"},
        IgnoredWrite{"Cpuid", kScb + 0x00, 0u, 4, "read-only-register"},
        IgnoredWrite{"FeatureRegister", kScb + 0x40, 0u, 4, "read-only-register"},
        IgnoredWrite{"AircrWithoutKey", kScb + 0x0C, 3u << 8, 4, "locked-register"},
        IgnoredWrite{"PendSv", kScb + 0x04, 1u << 28, 4, "unmodelled-feature"},
        IgnoredWrite{"ReservedBeforeCpacr", kScb + 0x80, 0u, 4, "unmodelled-register"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
