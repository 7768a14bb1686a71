// The NVIC and SCB register blocks through the bus: what the counter writes
// works and leaves no fault; a write the chip ignores or the model does not
// have is a hardware fault, as in every other model.
#include "nvic_registers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stm32g431.h"

namespace {

// Register offsets in the tests are added to these bases, so kScb + 0x0C is bus address 0xE000ED0C
// and each access goes through the whole chip's bus, not straight to a register block.
constexpr uint32_t kNvic = 0xE000E100u, kScb = 0xE000ED00u;

class NvicScbRegisters : public ::testing::Test {
 protected:
  // Codes keep their order and repeats, so comparing with a one-element vector also proves that
  // nothing else was recorded.
  std::vector<std::string> fault_codes() {
    std::vector<std::string> codes;
    for (const auto& f : mcu.log().faults()) codes.push_back(f.code);
    return codes;
  }
  sim::Stm32g431 mcu;
};

TEST_F(NvicScbRegisters, WritesTheCounterMakesTakeEffectWithoutFault) {
  // The second enable word covers interrupts 32 to 63, so interrupt 54 is bit 22 of it.
  mcu.write(kNvic + 0x000 + 4, 1u << (54 - 32), 4);  // ISER1: TIM6_DAC
  mcu.write(kNvic + 0x300 + 54, 0xE0, 1);            // IP[54]
  mcu.write(kScb + 0x0C, 0x05FA0000u | 3u << 8, 4);  // AIRCR: PRIGROUP 3 with the key
  mcu.write(kScb + 0x23, 0xF0, 1);                   // SHP[11]: SysTick priority
  // PRIMASK has to be set before SysTick is pended: if the exception were taken, it would no
  // longer be pending when the check below looks.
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

// What a register reads after a write: the bits the core implements, the
// priority grouping AIRCR reads back with its key status, and the values the
// core has from reset.
struct ReadBack {
  const char* what;
  uint32_t address;
  unsigned width;
  std::optional<uint32_t> written;  // none: the value from reset
  uint32_t reads;
};

TEST_F(NvicScbRegisters, RegistersReadBackWhatTheCoreKeeps) {
  // In the word row, interrupts 100 to 103 get the bytes 0x78, 0x56, 0x34 and 0x12. The first two
  // keep their upper four bits, 0x70 and 0x50, and the bytes from 102 on read 0, which gives
  // 0x00005070.
  const ReadBack cases[] = {
      {"CPUID: Cortex-M4 r0p1", kScb + 0x00, 4, std::nullopt, 0x410FC241u},
      {"CCR: STKALIGN from reset", kScb + 0x14, 4, std::nullopt, 1u << 9},
      {"AIRCR from reset", kScb + 0x0C, 4, std::nullopt, 0xFA050000u},
      {"AIRCR PRIGROUP 5", kScb + 0x0C, 4, 0x05FA0500u, 0xFA050500u},
      {"AIRCR PRIGROUP 3 (the firmware's)", kScb + 0x0C, 4, 0x05FA0300u, 0xFA050300u},
      {"AIRCR PRIGROUP 7", kScb + 0x0C, 4, 0x05FA0700u, 0xFA050700u},
      {"AIRCR bits outside PRIGROUP", kScb + 0x0C, 4, 0x05FAF8F8u, 0xFA050000u},
      {"IP byte: upper four bits", kNvic + 0x300 + 38, 1, 0xFFu, 0xF0u},
      {"IP word of four interrupts", kNvic + 0x300 + 100, 4, 0x12345678u, 0x00005070u},
      {"SHP byte: upper four bits", kScb + 0x23, 1, 0x5Au, 0x50u},
      {"VTOR: aligned to 128 bytes", kScb + 0x08, 4, 0x080000FFu, 0x08000080u},
      {"CPACR", kScb + 0x88, 4, 0xFu << 20, 0xFu << 20},
  };
  for (const ReadBack& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from the reset values, so a priority or grouping written by an earlier row
    // cannot show up in a later one.
    mcu.nvic().reset();
    if (c.written) mcu.write(c.address, *c.written, c.width);
    EXPECT_EQ(mcu.read(c.address, c.width), c.reads);
  }
  EXPECT_TRUE(fault_codes().empty());
}

// The counter lives outside the fixture because the vector is a plain function, which cannot
// capture a test's state. It outlasts a test, so the test sets it to zero first.
int nmi_entries = 0;
void count_nmi() {
  ++nmi_entries;
}

// ICSR's set and clear bits act on the pending state of NMI and SysTick.
TEST_F(NvicScbRegisters, IcsrSetsAndClearsPendingExceptions) {
  nmi_entries = 0;
  mcu.set_vector(sim::kExceptionNmi, count_nmi);
  mcu.set_primask(1);  // SysTick stays pending
  struct Case {
    const char* what;
    uint32_t value;
    bool systick_pending;
    int nmi_entries;
  };
  // The rows run in order on one chip with no reset between them. Each expects the state left by
  // all rows so far: "nothing" still sees SysTick pending from the first row, and nmi_entries is a
  // running total.
  const Case cases[] = {
      {"PENDSTSET", 1u << 26, true, 0},
      {"nothing", 0, true, 0},
      {"PENDSTCLR", 1u << 25, false, 0},
      {"NMIPENDSET: taken at once, whatever PRIMASK", 1u << 31, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mcu.write(kScb + 0x04, c.value, 4);
    EXPECT_EQ(mcu.nvic().pending(sim::kExceptionSysTick), c.systick_pending);
    const uint32_t icsr = mcu.read(kScb + 0x04, 4);
    EXPECT_EQ((icsr >> 26) & 1u, c.systick_pending ? 1u : 0u) << "PENDSTSET reads the state";
    EXPECT_EQ(nmi_entries, c.nmi_entries);
  }
  EXPECT_TRUE(fault_codes().empty());
}

struct IgnoredWrite {
  const char* what;
  uint32_t address;
  uint32_t value;
  unsigned width;
  // The one fault code the write must leave.
  const char* code;
};

// Each row gets its own fixture and so a new chip, whose fault log holds nothing from other rows.
class NvicScbIgnoredWrites : public NvicScbRegisters,
                             public ::testing::WithParamInterface<IgnoredWrite> {};

TEST_P(NvicScbIgnoredWrites, AreRecordedAsAFault) {
  const IgnoredWrite& w = GetParam();
  // The grouping is 0 from reset, so the two AIRCR rows that carry PRIGROUP 3 with a missing or
  // wrong key would change it if the write got through.
  const uint32_t grouping = mcu.nvic().priority_grouping();
  mcu.write(w.address, w.value, w.width);
  EXPECT_EQ(fault_codes(), std::vector<std::string>{w.code});
  EXPECT_EQ(mcu.nvic().priority_grouping(), grouping);
}

// The `what` text becomes part of the test name, so it must be unique and made of letters and
// digits. Several rows sit right at an edge: 0x70 is the last feature register and 0x74 is past
// it, and interrupt 102 is the first without a priority byte.
INSTANTIATE_TEST_SUITE_P(
    Registers, NvicScbIgnoredWrites,
    ::testing::Values(
        IgnoredWrite{"ActiveBits", kNvic + 0x200, 1u, 4, "read-only-register"},
        IgnoredWrite{"GapAfterIser", kNvic + 0x020, 1u, 4, "unmodelled-register"},
        IgnoredWrite{"IserWordPastThePart", kNvic + 0x010, 1u, 4, "unmodelled-register"},
        IgnoredWrite{"PriorityPastThePart", kNvic + 0x300 + 102, 0x40, 1, "unmodelled-register"},
        IgnoredWrite{"Cpuid", kScb + 0x00, 0u, 4, "read-only-register"},
        IgnoredWrite{"FeatureRegister", kScb + 0x40, 0u, 4, "read-only-register"},
        IgnoredWrite{"LastFeatureRegister", kScb + 0x70, 0u, 4, "read-only-register"},
        IgnoredWrite{"PastTheFeatureRegisters", kScb + 0x74, 0u, 4, "unmodelled-register"},
        IgnoredWrite{"AircrWithoutKey", kScb + 0x0C, 3u << 8, 4, "locked-register"},
        IgnoredWrite{"AircrWithAWrongKey", kScb + 0x0C, 0x05FB0300u, 4, "locked-register"},
        IgnoredWrite{"SystemResetRequest", kScb + 0x0C, 0x05FA0004u, 4, "unmodelled-feature"},
        IgnoredWrite{"VectClrActive", kScb + 0x0C, 0x05FA0002u, 4, "unmodelled-feature"},
        IgnoredWrite{"PendSv", kScb + 0x04, 1u << 28, 4, "unmodelled-feature"},
        IgnoredWrite{"PendSvClear", kScb + 0x04, 1u << 27, 4, "unmodelled-feature"},
        IgnoredWrite{"SleepDeep", kScb + 0x10, 1u << 2, 4, "unmodelled-feature"},
        IgnoredWrite{"FaultHandlerEnables", kScb + 0x24, 1u << 16, 4, "unmodelled-feature"},
        IgnoredWrite{"ReservedBeforeCpacr", kScb + 0x80, 0u, 4, "unmodelled-register"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
