// The emulated core itself, on the shipped image: a run stopped before any
// instruction goes on exactly as an unbroken one (also inside the IT blocks of
// the soft-double routines), a register access runs once however often the
// run stops, an exception taken wherever a run stopped (inside an IT block too)
// runs its handler whole and resumes, an exception a watch makes pending comes
// right after the instruction it saw, a WFI waits on across the ends of runs,
// exception frames go to the stack the thread ran on, and faults enter HardFault.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "image_test_support.h"

namespace image_tests {
namespace {

class ImageCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sim::ImageCore::available() || !std::filesystem::exists(QUARLO_IMAGE)) return;
    image_ = sim::ElfImage::load(QUARLO_IMAGE);
    core_.emplace(controller_, *image_);
    controller_.power_on();
    core_->reset();
  }
  // A routine of the image called with r0-r3 and returning to a WFI in spare flash.
  void call(const char* routine, double a, double b) {
    const auto entry = image_->symbol(routine);
    ASSERT_TRUE(entry) << routine;
    const uint16_t wfi = 0xBF30;
    ASSERT_TRUE(core_->program_flash(kReturn, &wfi, sizeof wfi));
    const auto [a_low, a_high] = halves(a);
    const auto [b_low, b_high] = halves(b);
    for (auto [index, value] : {std::pair{0u, a_low},
                                {1u, a_high},
                                {2u, b_low},
                                {3u, b_high},
                                {13u, kStack},
                                {14u, kReturn | 1u},
                                {15u, entry->address}})
      core_->set_core_register(index, value);
  }
  double result() const {
    const uint64_t bits = uint64_t{core_->core_register(1)} << 32 | core_->core_register(0);
    return std::bit_cast<double>(bits);
  }
  static std::pair<uint32_t, uint32_t> halves(double d) {
    const auto bits = std::bit_cast<uint64_t>(d);
    return {uint32_t(bits), uint32_t(bits >> 32)};
  }

  // Spare flash past the image for code of the tests.
  static constexpr uint32_t kCode = 0x0801F000;
  static constexpr uint32_t kReturn = 0x0801FF00;
  static constexpr uint32_t kStack = 0x20006000;
  static constexpr uint64_t kEnough = 100000;
  sim::Stm32g431 controller_;
  std::optional<sim::ElfImage> image_;
  std::optional<sim::ImageCore> core_;
};

struct Operands {
  const char* routine;
  double a, b;
};

TEST_F(ImageCoreTest, ARunStoppedBeforeAnyInstructionEndsAsAnUnbrokenOne) {
  SKIP_WITHOUT_IMAGE();
  for (const Operands& o : {Operands{"__aeabi_ddiv", 1.0, 3.0},
                            {"__aeabi_ddiv", 1e6, 5.88e-9},
                            {"__aeabi_dmul", 1.0000001, 170e6},
                            {"__aeabi_ddiv", -2.5, 1e-310},
                            {"__aeabi_dadd", 1e16, -1.0}}) {
    call(o.routine, o.a, o.b);
    const uint64_t length = core_->run_instructions(kEnough);
    const double expected = result();
    ASSERT_LT(length, kEnough) << o.routine << " returns";
    for (uint64_t stop = 1; stop < length; ++stop) {
      call(o.routine, o.a, o.b);
      const uint64_t first = core_->run_instructions(stop);
      uint64_t rest = 0;
      while (rest < kEnough && core_->core_register(15) != kReturn + 2)
        rest += core_->run_instructions(1);
      EXPECT_EQ(first + rest, length) << o.routine << " stopped after " << stop;
      EXPECT_EQ(result(), expected)
          << o.routine << "(" << o.a << ", " << o.b << ") stopped after " << stop;
    }
  }
}

TEST_F(ImageCoreTest, ARegisterAccessRunsOnceHoweverOftenTheRunStops) {
  SKIP_WITHOUT_IMAGE();
  // ldr r1, [pc, #4]; ldr r0, [r1]; ldr r0, [r1]; wfi; .word RCC_CR
  const uint16_t code[] = {0x4901, 0x6808, 0x6808, 0xBF30, 0x1000, 0x4002};
  ASSERT_TRUE(core_->program_flash(kCode, code, sizeof code));
  core_->set_core_register(15, kCode);
  // A pending exception makes every access ask for a stop, which must not come
  // inside the access (the emulator would run its instruction again).
  controller_.nvic().set_pending(15);
  const uint64_t before = controller_.cpu().calls_of(sim::Cost::RegisterAccess);
  uint64_t ran = 0;
  while (ran < 10 && core_->core_register(15) != kCode + 8) ran += core_->run_instructions(ran + 4);
  EXPECT_EQ(ran, 4u);
  EXPECT_EQ(controller_.cpu().calls_of(sim::Cost::RegisterAccess) - before, 2u);
  EXPECT_EQ(core_->core_register(0), controller_.read(0x40021000, 4)) << "RCC_CR as read";
}

struct FrameCase {
  const char* what;
  uint16_t control;  // SPSEL (bit 1) and FPCA (bit 2) in thread mode
  uint32_t exc_return;
  uint32_t frame_bytes;
};

TEST_F(ImageCoreTest, AnExceptionStacksItsFrameWhereTheThreadRanAndReturnsThere) {
  SKIP_WITHOUT_IMAGE();
  constexpr uint32_t kProcessStack = 0x20005000;
  for (const FrameCase& c : {FrameCase{"MSP, basic frame", 0, 0xFFFFFFF9, 32},
                             FrameCase{"PSP, basic frame", 2, 0xFFFFFFFD, 32},
                             FrameCase{"MSP, FP frame", 4, 0xFFFFFFE9, 104},
                             FrameCase{"PSP, FP frame", 6, 0xFFFFFFED, 104}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    // movs r0, #control; msr PSP, r1; msr CONTROL, r0; isb; wfi; b .
    const uint16_t code[] = {uint16_t(0x2000 | c.control),
                             0xF381,
                             0x8809,
                             0xF380,
                             0x8814,
                             0xF3BF,
                             0x8F6F,
                             0xBF30,
                             0xE7FE};
    ASSERT_TRUE(core_->program_flash(kCode, code, sizeof code));
    const uint32_t after_wfi = kCode + 16;
    core_->set_core_register(1, kProcessStack);
    core_->set_core_register(13, kStack);
    core_->set_core_register(15, kCode);
    for (int i = 0; i < 5 && core_->core_register(15) != after_wfi; ++i) core_->run_instructions(4);
    ASSERT_EQ(core_->core_register(15), after_wfi);
    const bool process = (c.control & 2) != 0;
    const uint32_t thread_stack = process ? kProcessStack : kStack;

    // SysTick's handler is the image's own; its entry shows the frame.
    uint32_t lr = 0, sp = 0, stacked_pc = 0, stacked_psr = 0;
    core_->watch_entry(image_->symbol("SysTick_Handler")->address, [&] {
      lr = core_->core_register(14);
      sp = core_->core_register(13);
      const uint32_t frame = thread_stack - c.frame_bytes;
      core_->read_memory(frame + 24, &stacked_pc, 4);
      core_->read_memory(frame + 28, &stacked_psr, 4);
    });
    controller_.nvic().set_pending(15);
    core_->run_until(controller_.now() + 5 * sim::kMicrosecond);
    EXPECT_EQ(lr, c.exc_return);
    EXPECT_EQ(sp, process ? kStack : kStack - c.frame_bytes) << "the handler runs on MSP";
    EXPECT_EQ(stacked_pc, after_wfi) << "the return address stacked";
    EXPECT_NE(stacked_psr & (1u << 24), 0u) << "the Thumb bit stacked";
    EXPECT_EQ(core_->core_register(13), thread_stack) << "the frame taken off again";
    EXPECT_TRUE(controller_.log().faults().empty());
  }
}

// A watch, on an instruction or on RAM, that makes an exception pending has it
// taken right after the instruction it saw: so a test puts an interrupt between
// two chosen instructions of the firmware.
struct WatchCase {
  const char* what;
  uint16_t access;  // the watched instruction at kCode + 2, on the word at kData
  bool on_data;
};

TEST_F(ImageCoreTest, AnExceptionAWatchMakesPendingIsTakenAfterTheInstructionItSaw) {
  SKIP_WITHOUT_IMAGE();
  constexpr uint32_t kData = 0x20001000;
  for (const WatchCase& c :
       {WatchCase{"an instruction watched", 0x6808, false},
        WatchCase{"a load watched", 0x6808, true}, WatchCase{"a store watched", 0x6008, true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    // ldr r1, [pc, #4]; the access (ldr r0, [r1] or str r0, [r1]); adds r2, #1; b .; .word kData
    const uint16_t code[] = {0x4901, c.access,        0x3201,
                             0xE7FE, uint16_t(kData), uint16_t(kData >> 16)};
    ASSERT_TRUE(core_->program_flash(kCode, code, sizeof code));
    const uint32_t word = 0x12345678;
    ASSERT_TRUE(core_->write_memory(kData, &word, sizeof word));
    for (auto [index, value] : {std::pair{0u, 0xCAFEF00Du}, {2u, 0u}, {13u, kStack}, {15u, kCode}})
      core_->set_core_register(index, value);
    int watched = 0;
    const auto pend = [&] {
      ++watched;
      controller_.nvic().set_pending(sim::kExceptionSysTick);
    };
    if (c.on_data)
      core_->watch_data(kData, 4, [&](const sim::ImageCore::DataAccess&) { pend(); });
    else
      core_->watch_entry(kCode + 2, pend);
    uint32_t r0 = 0, r2 = 0, stacked_pc = 0, in_ram = 0;
    core_->watch_entry(image_->symbol("SysTick_Handler")->address, [&] {
      r0 = core_->core_register(0);
      r2 = core_->core_register(2);
      core_->read_memory(kStack - 32 + 24, &stacked_pc, 4);
      core_->read_memory(kData, &in_ram, 4);
    });
    core_->run_until(controller_.now() + 5 * sim::kMicrosecond);
    EXPECT_EQ(watched, 1);
    EXPECT_EQ(stacked_pc, kCode + 4) << "the exception came right after the access";
    EXPECT_EQ(r2, 0u) << "before the next instruction";
    if (c.access == 0x6808)
      EXPECT_EQ(r0, word) << "the load done";
    else
      EXPECT_EQ(in_ram, 0xCAFEF00Du) << "the store landed";
    EXPECT_EQ(core_->core_register(2), 1u) << "the code resumed";
    EXPECT_TRUE(controller_.log().faults().empty());
  }
}

struct FaultCase {
  const char* what;
  uint32_t code_at;  // where the two halfwords go and the run starts
  uint32_t r1;
};

// Wherever a run stops, an exception taken there runs its handler from its
// first instruction, unconditionally, and the routine resumes and returns the
// right sum (runs end before an IT block or after it, never inside).
TEST_F(ImageCoreTest, AnExceptionTakenAfterAnyInstructionRunsItsHandlerAndResumes) {
  SKIP_WITHOUT_IMAGE();
  int entries = 0;  // outlives every core the watches below are given to
  // An infinite first operand leaves the flags of the addition's IT block so
  // that its condition is false where a run can stop.
  for (const Operands& o : {Operands{"__aeabi_dadd", 1.5, 2.25},
                            {"__aeabi_dadd", std::numeric_limits<double>::infinity(), 1.0}}) {
    SetUp();
    call(o.routine, o.a, o.b);
    const uint64_t length = core_->run_instructions(kEnough);
    ASSERT_LT(length, kEnough);
    for (uint64_t stop = 1; stop < length; ++stop) {
      SCOPED_TRACE(std::to_string(o.a) + " + " + std::to_string(o.b) + ", SysTick after " +
                   std::to_string(stop) + " instructions");
      SetUp();
      entries = 0;
      core_->watch_entry(image_->symbol("SysTick_Handler")->address, [&] { ++entries; });
      call(o.routine, o.a, o.b);
      core_->run_instructions(stop);
      controller_.nvic().set_pending(15);
      core_->run_until(controller_.now() + 100 * sim::kMicrosecond);
      EXPECT_EQ(entries, 1) << "the handler's first instruction ran";
      EXPECT_TRUE(controller_.log().faults().empty());
      EXPECT_EQ(core_->core_register(15), kReturn + 2) << "the routine returned";
      EXPECT_EQ(result(), o.a + o.b);
    }
  }
}

// The double comparisons pass through IT blocks whose conditions fail: with
// equal high words __cmpdf2 compares the low ones inside an ITTT block that
// returns "equal" when they match. Stopped before any instruction, a routine
// must still tell unequal numbers apart, and take as many instructions as an
// unbroken run.
struct Comparison {
  const char* routine;
  double a, b;
  uint32_t result;
};

TEST_F(ImageCoreTest, AComparisonStoppedBeforeAnyInstructionGivesTheUnbrokenResult) {
  SKIP_WITHOUT_IMAGE();
  const double above_one = std::nextafter(1.0, 2.0);
  for (const Comparison& c : {Comparison{"__aeabi_dcmpeq", 1.0, above_one, 0},
                              {"__aeabi_dcmpeq", above_one, above_one, 1},
                              {"__aeabi_dcmplt", 1.0, above_one, 1},
                              {"__aeabi_dcmplt", above_one, 1.0, 0},
                              {"__aeabi_dcmpeq", -0.0, 0.0, 1}}) {
    SCOPED_TRACE(std::string(c.routine) + "(" + std::to_string(c.a) + ", " + std::to_string(c.b) +
                 ")");
    call(c.routine, c.a, c.b);
    const uint64_t length = core_->run_instructions(kEnough);
    ASSERT_EQ(core_->core_register(15), kReturn + 2) << "the routine returned";
    ASSERT_EQ(core_->core_register(0), c.result);
    for (uint64_t stop = 1; stop < length; ++stop) {
      call(c.routine, c.a, c.b);
      uint64_t ran = core_->run_instructions(stop);
      EXPECT_GE(ran, stop) << "a run ends before its count only at the WFI";
      while (ran < kEnough && core_->core_register(15) != kReturn + 2)
        ran += core_->run_instructions(1);
      EXPECT_EQ(ran, length) << "stopped after " << stop;
      EXPECT_EQ(core_->core_register(0), c.result) << "stopped after " << stop;
    }
  }
}

// An instruction of an IT block whose condition fails is one instruction and
// one cycle, as on the chip, though the emulator runs nothing for it.
TEST_F(ImageCoreTest, AnInstructionOfAnItBlockWhoseConditionFailsCountsAsOne) {
  SKIP_WITHOUT_IMAGE();
  // movs r0, #1; cmp r0, #0; ittt eq; moveq r1, #1; moveq r2, #2; moveq.w r3, #3;
  // ite ne; movne r4, #4; moveq r5, #5; wfi -- ten, four of them skipped
  const uint16_t code[] = {0x2001, 0x2800, 0xBF02, 0x2101, 0x2202, 0xF04F,
                           0x0303, 0xBF14, 0x2404, 0x2505, 0xBF30};
  const uint64_t instructions = 10;
  for (uint64_t step : {instructions, uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
    SCOPED_TRACE("runs of " + std::to_string(step) + " instructions");
    SetUp();
    ASSERT_TRUE(core_->program_flash(kCode, code, sizeof code));
    for (unsigned r = 0; r <= 5; ++r) core_->set_core_register(r, 0);
    core_->set_core_register(13, kStack);
    core_->set_core_register(15, kCode);
    const sim::Picoseconds start = controller_.now();
    uint64_t ran = 0;
    for (int runs = 0; runs < 20 && core_->core_register(15) != kCode + sizeof code; ++runs)
      ran += core_->run_instructions(step);
    EXPECT_EQ(ran, instructions);
    EXPECT_EQ(core_->instructions(), instructions);
    EXPECT_EQ(controller_.now() - start, instructions * controller_.cpu().cycle_ps());
    for (unsigned r : {1u, 2u, 3u, 5u}) EXPECT_EQ(core_->core_register(r), 0u) << "r" << r;
    EXPECT_EQ(core_->core_register(4), 4u);
  }
}

TEST_F(ImageCoreTest, AWfiWaitsOnAcrossTheEndsOfRuns) {
  SKIP_WITHOUT_IMAGE();
  // wfi; adds r0, #1; b . -- nothing is enabled, so the core waits for good.
  const uint16_t code[] = {0xBF30, 0x3001, 0xE7FE};
  for (int runs : {1, 4}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    SetUp();
    ASSERT_TRUE(core_->program_flash(kCode, code, sizeof code));
    core_->set_core_register(0, 0);
    core_->set_core_register(13, kStack);
    core_->set_core_register(15, kCode);
    const sim::Picoseconds end = controller_.now() + 20 * sim::kMicrosecond;
    for (int i = 1; i <= runs; ++i) core_->run_until(end - (runs - i) * sim::kMicrosecond);
    EXPECT_EQ(core_->instructions(), 1u) << "the WFI alone";
    EXPECT_EQ(core_->core_register(0), 0u);
    EXPECT_EQ(controller_.now(), end);
  }
}

TEST_F(ImageCoreTest, AFaultEntersHardFault) {
  SKIP_WITHOUT_IMAGE();
  // ldr r0, [r1]; wfi. The handler is the image's own.
  const uint16_t code[] = {0x6808, 0xBF30};
  for (const FaultCase& c : {FaultCase{"a load outside every memory", kCode, 0x30000000},
                             FaultCase{"code run from RAM", 0x20001000, 0x20000000}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(c.code_at < sim::ImageCore::kRamBase ? core_->program_flash(c.code_at, code, 4)
                                                     : core_->write_memory(c.code_at, code, 4));
    core_->set_core_register(1, c.r1);
    core_->set_core_register(13, kStack);
    core_->set_core_register(15, c.code_at);
    core_->run_until(controller_.now() + 10 * sim::kMicrosecond);
    ASSERT_EQ(controller_.log().faults().size(), 1u);
    EXPECT_EQ(controller_.log().faults().front().code, "image-fault");
    const uint32_t hard_fault = *image_->word_at(sim::ImageCore::kFlashBase + 4 * 3) & ~1u;
    const uint32_t pc = core_->core_register(15);
    EXPECT_GE(pc, hard_fault) << "in the HardFault handler";
    EXPECT_LT(pc, hard_fault + 16);
    EXPECT_EQ(core_->core_register(14), 0xFFFFFFF9u) << "EXC_RETURN to thread mode on MSP";
  }
}

// An exception whose frame cannot be stacked (the stack pointer outside the
// RAM) enters HardFault, which cannot stack either: the core locks up, with
// the faults recorded, and time goes on.
TEST_F(ImageCoreTest, AFrameOutsideTheRamLocksTheCoreUp) {
  SKIP_WITHOUT_IMAGE();
  const uint16_t code[] = {0x3001, 0xE7FD};  // 1: adds r0, #1; b 1b
  ASSERT_TRUE(core_->program_flash(kCode, code, sizeof code));
  core_->set_core_register(0, 0);
  core_->set_core_register(13, 0x30000000);
  core_->set_core_register(15, kCode);
  core_->run_instructions(10);
  controller_.nvic().set_pending(15);
  const sim::Picoseconds end = controller_.now() + 10 * sim::kMicrosecond;
  core_->run_until(end);
  ASSERT_EQ(controller_.log().faults().size(), 2u);
  EXPECT_EQ(controller_.log().faults()[0].code, "image-stack");
  EXPECT_EQ(controller_.log().faults()[1].code, "image-stack");
  EXPECT_EQ(controller_.now(), end);
  const uint32_t r0 = core_->core_register(0);
  core_->run_until(end + 10 * sim::kMicrosecond);
  EXPECT_EQ(core_->core_register(0), r0) << "no instruction ran once locked up";
}

}  // namespace
}  // namespace image_tests
