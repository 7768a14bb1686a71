// The core's interrupt handling on the simulated controller, driven the way the
// firmware drives it: through register cells and intrinsics.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "stm32g431.h"

namespace {

// A scratch register block at an address no real peripheral of the counter
// uses, so a test can see exactly when its reads and writes happen.
struct ScratchRegs {
  reg32 DATA;
};
constexpr uint32_t kScratchBase = 0x40002000u;
#define SCRATCH BOARD_PERIPH(ScratchRegs, kScratchBase)

class ScratchRegister : public sim::Peripheral {
 public:
  std::string name() const override { return "SCRATCH"; }
  uint32_t read(uint32_t, unsigned) override {
    if (on_read) on_read();
    return value;
  }
  void write(uint32_t, uint32_t v, unsigned) override { value = v; }
  void reset() override { value = 0; }
  uint32_t value = 0;
  std::function<void()> on_read;
};

// What the handlers did, in order. Handlers are plain functions, as on the chip.
std::string trace;
constexpr IRQn_Type kLow = TIM6_DAC_IRQn;  // priority 10
constexpr IRQn_Type kHigh = TIM7_IRQn;     // priority 4
constexpr IRQn_Type kLowToo = TIM4_IRQn;   // priority 10

void low_handler() {
  trace += "L<";
  NVIC_SetPendingIRQ(kHigh);
  NVIC_SetPendingIRQ(kLowToo);
  __NOP();
  trace += ">";
}
void high_handler() {
  trace += "H";
}
void low_too_handler() {
  trace += "l";
}
void nmi_handler() {
  trace += "N";
}
struct LeftByThrow {};
void throwing_handler() {
  trace += "T";
  throw LeftByThrow{};  // as a budget or a power-off leaves a handler
}
void setting_handler() {
  SCRATCH->DATA = SCRATCH->DATA | 0x20u;
}

class CpuInterrupts : public ::testing::Test {
 protected:
  CpuInterrupts() {
    sim::BoardPort::bind(&mcu);
    mcu.map(kScratchBase, 0x400, scratch, {});
    mcu.set_vector(sim::kFirstIrqException + kLow, low_handler);
    mcu.set_vector(sim::kFirstIrqException + kHigh, high_handler);
    mcu.set_vector(sim::kFirstIrqException + kLowToo, low_too_handler);
    mcu.set_vector(sim::kExceptionNmi, nmi_handler);
    NVIC_SetPriorityGrouping(3);
    for (auto [irq, prio] : {std::pair{kLow, 10u}, {kHigh, 4u}, {kLowToo, 10u}}) {
      NVIC_SetPriority(irq, prio);
      NVIC_EnableIRQ(irq);
    }
    trace.clear();
  }
  ~CpuInterrupts() override { sim::BoardPort::bind(nullptr); }

  sim::Stm32g431 mcu;
  ScratchRegister scratch;
};

TEST_F(CpuInterrupts, HigherPriorityNestsEqualPriorityWaitsForReturn) {
  NVIC_SetPendingIRQ(kLow);
  __NOP();
  EXPECT_EQ(trace, "L<H>l");
  EXPECT_TRUE(mcu.log().faults().empty());
}

TEST_F(CpuInterrupts, PrimaskHoldsOffUntilEnabledNmiDoesNotWait) {
  __disable_irq();
  NVIC_SetPendingIRQ(kHigh);
  for (int i = 0; i < 5; ++i) __NOP();
  EXPECT_EQ(trace, "");
  SCB->ICSR = 1u << 31;  // pend the NMI
  __NOP();
  EXPECT_EQ(trace, "N");
  __enable_irq();
  EXPECT_EQ(trace, "NH");
}

TEST_F(CpuInterrupts, AHandlerLeftByAThrowIsTakenAgainAndNoLongerBlocksLowerOnes) {
  mcu.set_vector(sim::kFirstIrqException + kHigh, throwing_handler);
  NVIC_SetPendingIRQ(kHigh);
  EXPECT_THROW(__NOP(), LeftByThrow);
  mcu.set_vector(sim::kFirstIrqException + kHigh, high_handler);
  NVIC_SetPendingIRQ(kHigh);
  NVIC_SetPendingIRQ(kLowToo);
  __NOP();
  EXPECT_EQ(trace, "THl");
}

TEST_F(CpuInterrupts, ReadModifyWriteInterruptedByAHandlerLosesTheHandlersChange) {
  mcu.set_vector(sim::kFirstIrqException + kHigh, setting_handler);
  // The interrupt becomes pending during the read of the foreground's
  // read-modify-write; it is taken before the write, as on the chip.
  scratch.on_read = [&] {
    scratch.on_read = nullptr;
    mcu.nvic().set_pending(sim::kFirstIrqException + kHigh);
  };
  SCRATCH->DATA |= 0x01u;
  EXPECT_EQ(scratch.value, 0x01u) << "the handler's bit 0x20 is overwritten by the stale value";

  // With the interrupt held off around it, both changes survive.
  scratch.value = 0;
  scratch.on_read = [&] {
    scratch.on_read = nullptr;
    mcu.nvic().set_pending(sim::kFirstIrqException + kHigh);
  };
  __disable_irq();
  SCRATCH->DATA |= 0x01u;
  __enable_irq();
  EXPECT_EQ(scratch.value, 0x21u);
}

TEST_F(CpuInterrupts, BoardCallsChargeCyclesOfTheCoreClock) {
  const sim::Picoseconds before = mcu.now();
  for (int i = 0; i < 1600; ++i) {
    uint32_t v = SCRATCH->DATA;
    (void)v;
  }
  // 1600 accesses of 10 cycles at 16 MHz (HSI16 after reset) = 1 ms.
  EXPECT_EQ(mcu.now() - before, sim::kMillisecond);
}

void reading_handler() {
  const uint32_t value = SCRATCH->DATA;
  (void)value;
}

// A busy wait lasts exactly its span; an interrupt that an event pends while it
// runs, up to its last instant, is taken at the event's time, and one pended a
// picosecond after its end is left to what comes after it.
TEST_F(CpuInterrupts, BusyWaitTakesWhatBecomesPendingWithinItAtItsTime) {
  constexpr sim::Picoseconds kSpan = 10 * sim::kMicrosecond;
  constexpr sim::Picoseconds kHandlerTime = 3 * sim::kMicrosecond;
  struct Case {
    const char* name;
    std::optional<sim::Picoseconds> pend_after;  // from the wait's start
    bool taken_in_wait;
  };
  const Case cases[] = {
      {"nothing due", std::nullopt, false},
      {"inside", 3 * sim::kMicrosecond, true},
      {"at the end", kSpan, true},
      {"a picosecond after the end", kSpan + 1, false},
  };
  mcu.set_vector(sim::kFirstIrqException + kHigh, reading_handler);
  std::vector<sim::Picoseconds> handler_reads;
  scratch.on_read = [&] { handler_reads.push_back(mcu.now()); };
  sim::ScheduledEvent pend(mcu.events(), [] { NVIC_SetPendingIRQ(kHigh); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler_reads.clear();
    const sim::Picoseconds start = mcu.now();
    if (c.pend_after) pend.schedule(start + *c.pend_after);
    mcu.cpu().busy_wait(kSpan);
    const sim::Picoseconds waited = mcu.now() - start;
    if (!c.taken_in_wait) {
      EXPECT_TRUE(handler_reads.empty());
      EXPECT_EQ(waited, kSpan);
      mcu.cpu().busy_wait(kSpan);  // lets a late one be taken before the next case
      continue;
    }
    ASSERT_EQ(handler_reads.size(), 1u);
    const sim::Picoseconds taken_after = handler_reads[0] - start;
    EXPECT_GT(taken_after, *c.pend_after);
    // The write that pends it, the entry and the handler's read at 16 MHz: 2 us.
    EXPECT_LT(taken_after, *c.pend_after + kHandlerTime);
    EXPECT_GE(waited, kSpan);
    EXPECT_LT(waited, kSpan + kHandlerTime);
  }
}

}  // namespace
