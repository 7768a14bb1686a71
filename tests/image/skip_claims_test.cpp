// The skips of the emulated core go no further than the models' claims on what
// the code read: loops on a slowly counting TIM4, whose counter changes with
// no event to tell of it, end at the same instruction and instant with the
// skips on and off; a loop on its status flag, which the model claims stable
// until its next step, is skipped.
#include <algorithm>
#include <string>
#include <vector>

#include "g431_register.h"
#include "image_test_support.h"

namespace image_tests {
namespace {

struct Loop {
  const char* name;
  const char* at;  // the symbol the code replaces (the idle step for an idle pass), or spare flash
  std::vector<uint16_t> code;
  bool skipped;  // the skips take part
};

// TIM4 counts at 16 kHz from power-on (prescaler 999 of HSI16), its compare
// channel 1 set for count 3.
constexpr uint32_t kTim4Cnt = TIM4_BASE + 0x24;
constexpr uint16_t kCntLow = kTim4Cnt & 0xFFFF, kCntHigh = kTim4Cnt >> 16;
constexpr uint32_t kTim4Sr = TIM4_BASE + 0x10;

const Loop kLoops[] = {
    // ldr r1, =CNT; ldr r2, [r1]; 1: ldr r0, [r1]; cmp r0, r2; beq 1b; wfi; b .
    {"PollUntilTheCounterMoves",
     nullptr,
     {0x4903, 0x680A, 0x6808, 0x4290, 0xD0FC, 0xBF30, 0xE7FE, 0xBF00, kCntLow, kCntHigh},
     false},
    // ldr r1, =SR; 1: ldr r0, [r1]; lsls r0, r0, #30; bpl 1b; wfi; b . (CC1IF)
    {"PollUntilTheCompareFlag",
     nullptr,
     {0x4903, 0x6808, 0x0780, 0xD5FC, 0xBF30, 0xE7FE, 0xBF00, 0xBF00, uint16_t(kTim4Sr & 0xFFFF),
      uint16_t(kTim4Sr >> 16)},
     true},
    // At the idle step's entry: ldr r1, =CNT; ldr r0, [r1]; cmp r0, #3; bhs 1f;
    // b entry; 1: wfi; b . -- a pass that keeps its state while the count stays
    {"IdlePassUntilTheCounterReachesThree",
     "_Z12lese_taste_xv",
     {0x4903, 0x6808, 0x2803, 0xD200, 0xE7FA, 0xBF30, 0xE7FE, 0xBF00, kCntLow, kCntHigh},
     false},
};

void PrintTo(const Loop& loop, std::ostream* os) {
  *os << loop.name;
}

struct Ending {
  uint64_t instructions = 0;
  sim::Picoseconds wfi_reached = 0;
  sim::SkipCounts skips;
};

Ending run(const Loop& loop, bool skips) {
  sim::Stm32g431 controller;
  const sim::ElfImage image = sim::ElfImage::load(QUARLO_IMAGE);
  sim::ImageCore core(controller, image, {.skips = {skips, skips}});
  controller.power_on();
  core.reset();
  controller.write(RCC_BASE + 0x58, RCC_APB1ENR1_TIM4EN, 4);  // APB1ENR1
  controller.write(TIM4_BASE + 0x28, 999, 4);                 // PSC
  controller.write(TIM4_BASE + 0x34, 3, 4);                   // CCR1
  controller.write(TIM4_BASE + 0x14, 1, 4);                   // EGR: UG loads the prescaler
  controller.write(kTim4Sr, 0, 4);
  controller.write(TIM4_BASE + 0x00, 1, 4);  // CR1: CEN
  constexpr uint32_t kSpareFlash = 0x0801F000;
  const uint32_t at = loop.at ? image.symbol(loop.at)->address & ~1u : kSpareFlash;
  EXPECT_TRUE(core.program_flash(at, loop.code.data(), loop.code.size() * 2));
  core.set_core_register(13, sim::ImageCore::kRamBase + 0x6000);
  core.set_core_register(15, at);
  Ending ending;
  const uint32_t wfi = at + 2 * static_cast<uint32_t>(std::find(loop.code.begin(), loop.code.end(),
                                                                uint16_t{0xBF30}) -
                                                      loop.code.begin());
  core.watch_entry(wfi, [&] { ending.wfi_reached = controller.now(); });
  core.run_until(controller.now() + 400 * sim::kMicrosecond);
  ending.instructions = core.instructions();
  ending.skips = core.skip_counts();
  EXPECT_TRUE(controller.log().faults().empty());
  return ending;
}

class SkipClaims : public ::testing::TestWithParam<Loop> {};

TEST_P(SkipClaims, EndTheLoopAsWithoutSkips) {
  SKIP_WITHOUT_IMAGE();
  const Ending with = run(GetParam(), true);
  const Ending without = run(GetParam(), false);
  EXPECT_GT(without.wfi_reached, 60 * sim::kMicrosecond) << "the loop waited for the count";
  EXPECT_EQ(with.wfi_reached, without.wfi_reached);
  EXPECT_EQ(with.instructions, without.instructions);
  EXPECT_EQ(with.skips.polls + with.skips.passes > 0, GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(Image, SkipClaims, ::testing::ValuesIn(kLoops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_tests
