// Module tests of the DAC model through its registers: the data views, the
// output voltage the display takes its contrast from, the trigger, the faults,
// and the contrast set-up the firmware does on the simulated controller.
#include "dac.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "model_test.h"
#include "stm32g431.h"

namespace sim {
namespace {

constexpr uint32_t kCr = offsetof(DAC_TypeDef, CR), kSwtrgr = offsetof(DAC_TypeDef, SWTRGR),
                   kDhr12r1 = offsetof(DAC_TypeDef, DHR12R1),
                   kDhr12l1 = offsetof(DAC_TypeDef, DHR12L1),
                   kDhr8r1 = offsetof(DAC_TypeDef, DHR8R1),
                   kDhr12r2 = offsetof(DAC_TypeDef, DHR12R2),
                   kDhr12rd = offsetof(DAC_TypeDef, DHR12RD),
                   kDhr12ld = offsetof(DAC_TypeDef, DHR12LD),
                   kDhr8rd = offsetof(DAC_TypeDef, DHR8RD), kDor1 = offsetof(DAC_TypeDef, DOR1),
                   kDor2 = offsetof(DAC_TypeDef, DOR2), kSr = offsetof(DAC_TypeDef, SR),
                   kMcr = offsetof(DAC_TypeDef, MCR);
// Two offsets with no register of the model behind them; an access to either must be reported.
constexpr uint32_t kGapBeforeStr1 = 0x50, kPastStmodr = 0x64;
constexpr uint32_t kCrTen1 = 1u << 1, kCrEn2 = 1u << 16, kSrDac1Rdy = 1u << 11;
// The value 2 in the HFSEL field, which starts at bit 14: 2 << 14 = 0x8000.
constexpr uint32_t kHfselAbove160MHz = 0x8000;

// The divisor is 4096 and not 4095, so the highest code stays one step below the supply: 4095 /
// 4096 * 3.3 V is about 3.299 V.
double volts_of(uint32_t dor, double vdda = 3.3) {
  return dor / 4096.0 * vdda;
}

class DacTest : public ModelTest {
 protected:
  // told collects each voltage the model reports, in order. This lets a test check that an
  // unchanged voltage is not reported, which reading output_volts() could not show.
  DacTest() {
    dac.add_listener([this](double v) { told.push_back(v); });
  }
  Dac dac{context};
  std::vector<double> told;
};

// One write to a data register and what both output registers must read after it. A 0 shows that
// the view leaves that channel alone.
struct DataCase {
  const char* what;
  uint32_t offset;
  uint32_t value;
  uint32_t dor1, dor2;
};

TEST_F(DacTest, DataViewsLoadOneTwelveBitValuePerChannel) {
  // The model brings each view to a 12-bit right-aligned value. 8-bit data moves up four bits: 20
  // becomes 20 * 16 = 320, and the dual 0x4512 splits into 0x12 and 0x45, giving 0x120 and 0x450.
  // Left-aligned data moves down four: 0x45601230 splits into 0x1230 and 0x4560, giving 0x123 and
  // 0x456.
  const DataCase cases[] = {
      {"8-bit 20", kDhr8r1, 20, 320, 0},
      {"8-bit full scale", kDhr8r1, 0xFF, 0xFF0, 0},
      {"12-bit right", kDhr12r1, 0xABC, 0xABC, 0},
      {"12-bit right drops bits 15:12", kDhr12r1, 0xF123, 0x123, 0},
      {"12-bit left drops bits 3:0", kDhr12l1, 0xABCF, 0xABC, 0},
      {"channel 2 alone", kDhr12r2, 0x321, 0, 0x321},
      {"dual 12-bit right", kDhr12rd, 0x04560123, 0x123, 0x456},
      {"dual 12-bit left", kDhr12ld, 0x45601230, 0x123, 0x456},
      {"dual 8-bit", kDhr8rd, 0x4512, 0x120, 0x450},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the data of the case before; otherwise a view that loads one channel would leave an
    // old value in the other.
    dac.reset();
    dac.write(kCr, DAC_CR_EN1, 4);
    dac.write(c.offset, c.value, 4);
    EXPECT_EQ(dac.read(kDor1, 4), c.dor1);
    // DOR2 takes its data although only channel 1 is enabled. The voltage below is that of channel
    // 1, so the channel 2 case expects 0 V.
    EXPECT_EQ(dac.read(kDor2, 4), c.dor2);
    EXPECT_DOUBLE_EQ(dac.output_volts(), volts_of(c.dor1));
  }
}

// All views share one stored value per channel, so what is written through one can be read through
// the others: 0xABC reads as 0xABC0 left-aligned and as 0xAB in eight bits, where the low four
// bits are lost. The channel need not be enabled for this.
TEST_F(DacTest, EachViewReadsTheHoldingValueInItsOwnAlignment) {
  dac.write(kDhr12r1, 0xABC, 4);
  EXPECT_EQ(dac.read(kDhr12r1, 4), 0xABCu);
  EXPECT_EQ(dac.read(kDhr12l1, 4), 0xABC0u);
  EXPECT_EQ(dac.read(kDhr8r1, 4), 0xABu);
  EXPECT_EQ(dac.read(kDhr12rd, 4), 0xABCu);
}

// setze_kontrast's sequence: clock, CR = 1, MCR = 0x8000, then the value.
TEST_F(DacTest, ContrastVoltageFollowsEnableAndData) {
  dac.write(kCr, DAC_CR_EN1, 4);
  dac.write(kMcr, kHfselAbove160MHz, 4);
  dac.write(kDhr8r1, 20, 4);
  EXPECT_DOUBLE_EQ(dac.output_volts(), 320 / 4096.0 * 3.3);
  // The ready flag follows the channel enable: set here, and clear again once CR is 0.
  EXPECT_EQ(dac.read(kSr, 4) & kSrDac1Rdy, kSrDac1Rdy);

  dac.write(kDhr8r1, 20, 4);  // same value: no change to tell
  dac.write(kCr, 0, 4);
  EXPECT_EQ(dac.output_volts(), 0.0);
  EXPECT_EQ(dac.read(kSr, 4) & kSrDac1Rdy, 0u);
  dac.write(kDhr8r1, 40, 4);  // disabled: the pin stays at 0 V
  dac.write(kCr, DAC_CR_EN1, 4);

  // Three reports for seven writes. Enabling with data 0 leaves the pin at 0 V and is not told,
  // nor is the repeated 20. Switching off tells 0 V; the 40 written meanwhile is told only on
  // enabling, as 40 * 16 = 640.
  const std::vector<double> expected = {volts_of(320), 0.0, volts_of(640)};
  EXPECT_EQ(told, expected);
  EXPECT_EQ(dac.read(kMcr, 4), kHfselAbove160MHz);
}

TEST_F(DacTest, VoltageScalesWithTheAnalogSupply) {
  dac.write(kCr, DAC_CR_EN1, 4);
  dac.write(kDhr12r1, 2048, 4);
  // No register is written here: a new supply alone must recompute the voltage and tell the
  // listener. 2048 / 4096 * 3.0 V = 1.5 V.
  dac.set_vdda(3.0);
  EXPECT_DOUBLE_EQ(dac.output_volts(), 1.5);
  ASSERT_FALSE(told.empty());
  EXPECT_DOUBLE_EQ(told.back(), 1.5);
}

// MODE1, written while the channel is off, then EN1 and a value: the modes with
// the pin connected put it out, the internal-only one leaves the pin at 0 V, and
// the sample-and-hold modes are not modelled.
TEST_F(DacTest, ChannelModeDecidesWhetherThePinGetsTheOutput) {
  faults_expected = true;
  struct Case {
    const char* what;
    uint32_t mode;
    bool on_pin;
    const char* fault;  // nullptr: none
  };
  const Case cases[] = {
      {"pin, buffered (the firmware's)", 0, true, nullptr},
      {"pin and on-chip, buffered", 1, true, nullptr},
      {"pin, unbuffered", 2, true, nullptr},
      {"on-chip only, unbuffered", 3, false, nullptr},
      {"sample and hold, pin, buffered", 4, true, "unmodelled-feature"},
      {"sample and hold, on-chip only", 7, false, "unmodelled-feature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // The reset also switches off the channel that the previous case enabled. Without it the mode
    // write below would hit a locked field.
    dac.reset();
    dac.write(kMcr, kHfselAbove160MHz | c.mode, 4);
    dac.write(kCr, DAC_CR_EN1, 4);
    dac.write(kDhr12r1, 0x800, 4);
    // The sample-and-hold modes are stored and read back as well; the fault comes in addition to
    // the write and does not replace it.
    EXPECT_EQ(dac.read(kMcr, 4), kHfselAbove160MHz | c.mode);
    // The conversion value is loaded in every mode, and only its way to the pin depends on the
    // mode.
    EXPECT_EQ(dac.read(kDor1, 4), 0x800u);
    EXPECT_DOUBLE_EQ(dac.output_volts(), c.on_pin ? volts_of(0x800) : 0.0);
    EXPECT_EQ(fault_codes(),
              c.fault ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
  }
}

// HFSEL takes the three interface speeds; 11 is reserved and leaves the old one.
TEST_F(DacTest, HighFrequencySelectionTakesItsThreeValues) {
  faults_expected = true;
  struct Case {
    uint32_t hfsel;
    uint32_t reads;
    bool fault;
  };
  const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hfsel);
    log.clear();
    dac.reset();
    // Starts from 1, so that a kept field can be told from a cleared one: after the reserved 3 it
    // must read 1, not 0.
    dac.write(kMcr, 1u << 14, 4);
    dac.write(kMcr, c.hfsel << 14, 4);
    EXPECT_EQ(dac.read(kMcr, 4), c.reads << 14);
    EXPECT_EQ(fault_codes(),
              c.fault ? std::vector<std::string>{"reserved-value"} : std::vector<std::string>{});
  }
}

// The sample-and-hold timing (0x40..0x4C) and sawtooth (0x58..0x60) registers
// keep what is written and come back to their reset values.
TEST_F(DacTest, SampleHoldAndSawtoothRegistersAreStored) {
  struct Case {
    uint32_t offset;
    uint32_t reset;
  };
  const Case cases[] = {{0x40, 0}, {0x44, 0}, {0x48, 0x00010001}, {0x4C, 0x00010001},
                        {0x58, 0}, {0x5C, 0}, {0x60, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Read before its own write, so a register that shared storage with an earlier one in the list
    // would show that one's value here instead of its reset value.
    EXPECT_EQ(dac.read(c.offset, 4), c.reset);
    dac.write(c.offset, 0x0ABC0123u + c.offset, 4);
    EXPECT_EQ(dac.read(c.offset, 4), 0x0ABC0123u + c.offset);
  }
  dac.reset();
  for (const Case& c : cases) EXPECT_EQ(dac.read(c.offset, 4), c.reset) << c.offset;
}

TEST_F(DacTest, SoftwareTriggerLoadsTheOutputOnlyWhenTriggered) {
  dac.write(kCr, DAC_CR_EN1 | kCrTen1, 4);  // TSEL1 = 0: software trigger
  dac.write(kDhr12r1, 0x800, 4);
  EXPECT_EQ(dac.read(kDor1, 4), 0u);
  EXPECT_EQ(dac.output_volts(), 0.0);
  dac.write(kSwtrgr, 1, 4);
  EXPECT_EQ(dac.read(kDor1, 4), 0x800u);
  // The trigger bit clears itself once the output is loaded, so each write of 1 is a new trigger.
  EXPECT_EQ(dac.read(kSwtrgr, 4), 0u);
  EXPECT_DOUBLE_EQ(dac.output_volts(), volts_of(0x800));

  dac.write(kDhr12r1, 0x400, 4);
  EXPECT_EQ(dac.read(kDor1, 4), 0x800u);
  // The 0x400 was waiting in the data register; clearing TEN1 passes it on without a new data
  // write.
  dac.write(kCr, DAC_CR_EN1, 4);  // trigger off: the output follows the data again
  EXPECT_EQ(dac.read(kDor1, 4), 0x400u);
}

TEST_F(DacTest, ResetTurnsTheOutputOffAndClearsRegisters) {
  dac.write(kCr, DAC_CR_EN1, 4);
  dac.write(kMcr, kHfselAbove160MHz, 4);
  dac.write(kDhr8r1, 100, 4);
  dac.reset();
  EXPECT_EQ(dac.output_volts(), 0.0);
  // The listener must hear of the reset too, or a display fed by it would keep its old contrast.
  EXPECT_EQ(told.back(), 0.0);
  for (uint32_t offset : {kCr, kDhr12r1, kDor1, kSr, kMcr})
    EXPECT_EQ(dac.read(offset, 4), 0u) << offset;
}

struct FaultCase {
  const char* what;
  // Writes that prepare the state. They must raise no fault themselves, because the test expects
  // exactly one code per case.
  std::vector<std::pair<uint32_t, uint32_t>> before;
  uint32_t offset;
  uint32_t value;
  const char* code;
};

TEST_F(DacTest, WhatCannotWorkIsAFault) {
  faults_expected = true;
  // Each case has one reason to fail. The hardware trigger case, for instance, differs from the
  // working software trigger set-up only by a bit in TSEL1.
  const FaultCase cases[] = {
      {"DOR1 written", {{kDhr12r1, 0x123}}, kDor1, 0x456, "read-only-register"},
      {"DOR2 written", {}, kDor2, 0x456, "read-only-register"},
      {"gap before STR1", {}, kGapBeforeStr1, 1, "unmodelled-register"},
      {"offset past STMODR", {}, kPastStmodr, 1, "unmodelled-register"},
      {"channel 2 enabled", {}, kCr, kCrEn2, "unmodelled-feature"},
      {"wave generation", {}, kCr, DAC_CR_EN1 | 1u << 6, "unmodelled-feature"},
      {"hardware trigger", {}, kCr, DAC_CR_EN1 | kCrTen1 | 1u << 2, "unmodelled-feature"},
      {"DMA", {}, kCr, DAC_CR_EN1 | 1u << 12, "unmodelled-feature"},
      {"sample and hold", {}, kMcr, 4, "unmodelled-feature"},
      {"mode changed while enabled",
       {{kCr, DAC_CR_EN1}},
       kMcr,
       kHfselAbove160MHz | 2,
       "locked-field"},
      {"HFSEL 11", {}, kMcr, 0xC000, "reserved-value"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    dac.reset();
    for (auto [offset, value] : c.before) dac.write(offset, value, 4);
    dac.write(c.offset, c.value, 4);
    EXPECT_EQ(fault_codes(), std::vector<std::string>{c.code});
  }
}

TEST_F(DacTest, RejectedWritesKeepTheOldState) {
  faults_expected = true;
  dac.write(kCr, DAC_CR_EN1, 4);
  dac.write(kDhr12r1, 0x123, 4);
  dac.write(kDor1, 0x456, 4);
  EXPECT_EQ(dac.read(kDor1, 4), 0x123u);
  // One write with two fates: MODE1 is locked while the channel is on, but HFSEL in the same word
  // is accepted, so 0x8002 reads back as 0x8000.
  dac.write(kMcr, kHfselAbove160MHz | 2, 4);
  EXPECT_EQ(dac.read(kMcr, 4), kHfselAbove160MHz);  // MODE1 kept, HFSEL taken
  dac.write(kMcr, 0xC000, 4);
  EXPECT_EQ(dac.read(kMcr, 4), kHfselAbove160MHz);
  EXPECT_EQ(dac.read(kPastStmodr, 4), 0u);
  // Three rejected writes, to DOR1, MODE1 and HFSEL, and the read past the last register, which
  // gives 0 but is also reported.
  EXPECT_EQ(log.faults().size(), 4u);
}

// The model on the controller's bus, written as the firmware writes it.
class DacOnController : public ::testing::Test {
 protected:
  // The register accesses below go to the controller bound here. The destructor's body runs before
  // mcu is destroyed, so the binding never outlives the controller.
  DacOnController() { BoardPort::bind(&mcu); }
  ~DacOnController() override { BoardPort::bind(nullptr); }
  Stm32g431 mcu;
};

TEST_F(DacOnController, ContrastSetUpNeedsTheDacClock) {
  DAC1->DHR8R1 = 20;
  // ASSERT, because the next line indexes the first fault.
  ASSERT_EQ(mcu.log().faults().size(), 1u);
  EXPECT_EQ(mcu.log().faults()[0].code, "clock-off");

  RCC->AHB2ENR = RCC->AHB2ENR | RCC_AHB2ENR_DAC1EN;
  DAC1->CR = DAC_CR_EN1;
  DAC1->MCR = kHfselAbove160MHz;
  // The value is written again now that the clock runs. The fault count staying at 1 shows that
  // none of these writes was refused.
  DAC1->DHR8R1 = 20;
  EXPECT_EQ(mcu.log().faults().size(), 1u);
  EXPECT_DOUBLE_EQ(mcu.dac().output_volts(), volts_of(320));
  // Copied into a plain integer, so that the register is read once and EXPECT_EQ compares numbers.
  const uint32_t dor1 = DAC1->DOR1;
  EXPECT_EQ(dor1, 320u);
}

}  // namespace
}  // namespace sim
