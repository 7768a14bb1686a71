// The clock controller driven through its registers the way the firmware's clock
// code and start-up HAL drive it: oscillators, PLL, system clock switch, flash
// wait states, boost mode and the clock security system.
#include "rcc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "flash_power.h"
#include "g431_register.h"
#include "stable_claim.h"

namespace sim {
namespace {

// The models take offsets within their own register block, not bus addresses, so the offsets come
// straight from the layout of the device header's structs.
constexpr uint32_t kCr = offsetof(RCC_TypeDef, CR), kCfgr = offsetof(RCC_TypeDef, CFGR),
                   kPllcfgr = offsetof(RCC_TypeDef, PLLCFGR), kCifr = offsetof(RCC_TypeDef, CIFR),
                   kCicr = offsetof(RCC_TypeDef, CICR), kAhb1enr = offsetof(RCC_TypeDef, AHB1ENR),
                   kApb2enr = offsetof(RCC_TypeDef, APB2ENR),
                   kApb2rstr = offsetof(RCC_TypeDef, APB2RSTR);
constexpr uint32_t kAcr = offsetof(FLASH_TypeDef, ACR);
constexpr uint32_t kPwrCr1 = offsetof(PWR_TypeDef, CR1), kPwrCr5 = offsetof(PWR_TypeDef, CR5);
// Simulated time moves only when the test advances it, so each failed poll has to step it or the
// awaited event would never come.
constexpr Picoseconds kPoll = 100 * kNanosecond;

enum class PllInput { Hsi16, Reference };

// A set drops order and repeats. Comparing with it shows which codes were recorded but not how
// often; a test that cares about the number has to look at the log's size as well.
std::set<std::string> codes(const std::vector<HardwareRecord>& records) {
  std::set<std::string> result;
  for (const auto& r : records) result.insert(r.code);
  return result;
}

// The controller's clock part on its own, with the reference input the board drives.
class ClockController : public ::testing::Test {
 protected:
  // The limits depend on wait states and regulator mode as well as on the clock, so a change in
  // either block makes the controller judge them again. The body runs after all members are built,
  // so rcc exists before a callback can use it.
  ClockController() {
    flash.on_change([this] { rcc.check_limits(); });
    power.on_change([this] { rcc.check_limits(); });
  }

  uint32_t rcc_reg(uint32_t offset) { return rcc.read(offset, 4); }
  void set_rcc_reg(uint32_t offset, uint32_t value) { rcc.write(offset, value, 4); }
  // Read, modify, write: the other bits are written back as they read, so bits set earlier, such
  // as HSEBYP before HSEON, stay set.
  void set_rcc_bits(uint32_t offset, uint32_t bits) { set_rcc_reg(offset, rcc_reg(offset) | bits); }
  void clear_rcc_bits(uint32_t offset, uint32_t bits) {
    set_rcc_reg(offset, rcc_reg(offset) & ~bits);
  }
  // Takes a duration from the present time, while run_until takes an absolute time. Mixing them up
  // shifts the edge checks that look one picosecond before an event.
  void run_for(Picoseconds duration) { events.advance_to(events.now() + duration); }
  void run_until(Picoseconds time) { events.advance_to(time); }

  // Polls a register field like the firmware's wait loops; false once `budget` has run out.
  bool wait_for(uint32_t offset, uint32_t mask, uint32_t wanted,
                Picoseconds budget = kMillisecond) {
    // The field is read before time moves, so a flag that is already up costs no simulated time.
    // The budget is inclusive: 1 ms in steps of 100 ns makes up to 10001 polls.
    for (Picoseconds waited = 0; waited <= budget; waited += kPoll) {
      if ((rcc_reg(offset) & mask) == wanted) return true;
      run_for(kPoll);
    }
    return false;
  }

  void set_reference(double hz) { oscillator_input.set_rate(events.now(), Rate::from_hz(hz)); }
  // A default Rate stands for a stopped signal, and the stop takes effect at the present simulated
  // time.
  void stop_reference() { oscillator_input.set_rate(events.now(), Rate()); }

  // Boost mode is on while R1MODE is clear, so entering it clears the bit and setting the bit goes
  // back to normal mode.
  void enter_boost_mode() { power.write(kPwrCr5, power.read(kPwrCr5, 4) & ~PWR_CR5_R1MODE, 4); }
  // The count is ORed in without a shift or a mask, so it must fit the latency field or it would
  // spill into other ACR bits.
  void set_wait_states(uint32_t ws) {
    flash.write(kAcr, (flash.read(kAcr, 4) & ~FLASH_ACR_LATENCY) | ws, 4);
  }

  // HSEBYP, then HSEON, then the ready wait.
  bool start_reference_input() {
    // Bypass must be chosen no later than HSEON: HSEON alone selects crystal mode, which is a
    // fault here, and HSEBYP can no longer be changed once the HSE is on.
    set_rcc_bits(kCr, RCC_CR_HSEBYP);
    set_rcc_bits(kCr, RCC_CR_HSEON);
    return wait_for(kCr, RCC_CR_HSERDY, RCC_CR_HSERDY);
  }

  // `hpre` is the field value already in place, such as RCC_CFGR_HPRE_DIV2, and 0 leaves the AHB
  // undivided.
  void set_ahb_divider(uint32_t hpre) {
    set_rcc_reg(kCfgr, (rcc_reg(kCfgr) & ~RCC_CFGR_HPRE) | hpre);
  }

  // A system clock switch as the firmware makes it: the AHB divided by 2 across
  // the switch and for `hold` after it (no step without a hold).
  void switch_sysclk(uint32_t sw, uint32_t sws, std::optional<Picoseconds> hold = kMicrosecond) {
    // The divider goes in before SW is written, so the new system clock never reaches the AHB
    // undivided. Without a hold the prescaler is left alone, which lets a caller set its own.
    if (hold) set_ahb_divider(RCC_CFGR_HPRE_DIV2);
    set_rcc_reg(kCfgr, (rcc_reg(kCfgr) & ~RCC_CFGR_SW) | sw);
    // A failed ASSERT leaves only this helper; the calling test goes on, with the AHB still
    // divided if a hold was given.
    ASSERT_TRUE(wait_for(kCfgr, RCC_CFGR_SWS, sws));
    if (!hold) return;
    // The hold starts when the switch status has been seen, not at the write, so waiting for a
    // late switch does not use it up.
    run_for(*hold);
    set_ahb_divider(0);
  }

  // The firmware's PLL start: SYSCLK to HSI16, PLL off, factors with R = 2, PLL on,
  // wait for the lock, SYSCLK to the PLL, wait for the switch status.
  void run_from_pll(PllInput input, uint32_t m, uint32_t n, uint32_t r = 2,
                    std::optional<Picoseconds> ahb_hold = kMicrosecond) {
    // Clearing the upper SW bit turns 3 (PLL) into 1 (HSI16) and leaves 1 as it is. From HSE,
    // which is 2, it would give the reserved 0, so this helper must start from HSI16 or the PLL.
    // This step down has no AHB divider, which matters to a test that checks notes.
    clear_rcc_bits(kCfgr, RCC_CFGR_SW_1);
    // The order matters: the PLL cannot be turned off while it drives the system clock, and its
    // factors cannot be changed while it is on.
    clear_rcc_bits(kCr, RCC_CR_PLLON);
    const uint32_t source =
        input == PllInput::Hsi16 ? RCC_PLLCFGR_PLLSRC_HSI : RCC_PLLCFGR_PLLSRC_HSE;
    // M is stored as M - 1, R as R / 2 - 1 and N as it is. M 4, N 85, R 2 is stored as 3, 85 and
    // 0, and turns 16 MHz into 4 MHz at the PLL input, 340 MHz at the VCO and 170 MHz at the
    // output.
    set_rcc_reg(kPllcfgr, source | (m - 1) << RCC_PLLCFGR_PLLM_Pos | n << RCC_PLLCFGR_PLLN_Pos |
                              (r / 2 - 1) << RCC_PLLCFGR_PLLR_Pos | RCC_PLLCFGR_PLLREN);
    set_rcc_bits(kCr, RCC_CR_PLLON);
    ASSERT_TRUE(wait_for(kCr, RCC_CR_PLLRDY, RCC_CR_PLLRDY));
    switch_sysclk(RCC_CFGR_SW_PLL, RCC_CFGR_SWS_PLL, ahb_hold);
  }

  void run_from_reference_pll(double reference_hz, uint32_t m, uint32_t n) {
    // The signal has to run before the ready wait, since the HSE never becomes ready without one.
    set_reference(reference_hz);
    ASSERT_TRUE(start_reference_input());
    run_from_pll(PllInput::Reference, m, n);
  }

  // Whole micro-hertz let the tests compare rates exactly, without a floating-point tolerance.
  uint64_t hclk_micro_hz() { return rcc.hclk().rate().micro_hz(); }
  bool nmi_pending() const { return nvic.pending(kExceptionNmi); }

  // Members are built in this order, and each later one is given earlier ones: the context needs
  // the queue, log and interrupt controller, and the clock controller needs the context, input,
  // flash and power models.
  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  ClockSignal oscillator_input;
  FlashInterface flash{context};
  PowerControl power{context};
  Rcc rcc{context, oscillator_input, flash, power, ClockTimings{}};
};

// Megahertz to micro-hertz is a factor of 10^12, so 170 MHz becomes 170000000000000, which needs
// 64 bits.
constexpr uint64_t mhz(uint64_t value) {
  return value * 1000000u * 1000000u;
}

// ---------------------------------------------------------------- system clock limits

struct ClockCase {
  const char* name;
  PllInput input;
  // Read only when `input` is Reference; the HSI16 rows leave it at 0.
  double reference_hz;
  // The factors as they act in the formula, not as they are encoded in the register; run_from_pll
  // does the encoding.
  uint32_t m, n, wait_states;
  bool boost;
  uint64_t hclk_micro_hz;
  // Faults and notes are compared separately and in full, so a code in the wrong list, or an extra
  // one, fails the case.
  std::set<std::string> faults;
  std::set<std::string> notes;
  // GoogleTest finds this overload and prints the case by name instead of dumping its bytes.
  friend void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }
};

class SystemClockLimits : public ClockController,
                          public ::testing::WithParamInterface<ClockCase> {};

TEST_P(SystemClockLimits, HclkIsExactAndLimitsAreJudged) {
  const ClockCase& c = GetParam();
  // Regulator mode and wait states are set while the core still runs from HSI16. Raising the clock
  // first would record faults that the case does not expect.
  if (c.boost) enter_boost_mode();
  set_wait_states(c.wait_states);
  if (c.input == PllInput::Hsi16) {
    run_from_pll(PllInput::Hsi16, c.m, c.n);
  } else {
    run_from_reference_pll(c.reference_hz, c.m, c.n);
  }
  // By now the switch helper has removed the AHB divider, so HCLK equals the system clock.
  EXPECT_EQ(hclk_micro_hz(), c.hclk_micro_hz);
  EXPECT_EQ(codes(log.faults()), c.faults);
  EXPECT_EQ(codes(log.notes()), c.notes);
}

// The VCO, twice the output here, explains which rows carry the VCO note: 4 MHz x 86 is exactly
// 344 MHz and passes, while 4 MHz x 95 is 380 MHz and does not. With 4 wait states in boost mode,
// 171.67 and 172 MHz earn only a latency note, but 190 MHz is a fault.
INSTANTIATE_TEST_SUITE_P(
    FirmwareClocks, SystemClockLimits,
    ::testing::Values(
        ClockCase{"Hsi16At170", PllInput::Hsi16, 0, 4, 85, 4, true, mhz(170), {}, {}},
        ClockCase{
            "Reference10MHzAt170", PllInput::Reference, 10e6, 3, 102, 4, true, mhz(170), {}, {}},
        // 10 MHz x 103 / 6 = 171.666... MHz, rounded down to the micro-hertz.
        ClockCase{"NPlusOneOf10MHz",
                  PllInput::Reference,
                  10e6,
                  3,
                  103,
                  4,
                  true,
                  171666666666666u,
                  {},
                  {"sysclk-above-170mhz", "flash-latency-past-datasheet"}},
        // 8 MHz x 86 / 4 = 172 MHz: the N + 1 clock of an 8 MHz reference.
        ClockCase{"NPlusOneOf8MHz",
                  PllInput::Reference,
                  8e6,
                  2,
                  86,
                  4,
                  true,
                  mhz(172),
                  {},
                  {"sysclk-above-170mhz", "flash-latency-past-datasheet"}},
        // 8 MHz x 95 / 4 = 190 MHz is past what 4 wait states are granted.
        ClockCase{"190MHzWith4WaitStates",
                  PllInput::Reference,
                  8e6,
                  2,
                  95,
                  4,
                  true,
                  mhz(190),
                  {"flash-latency"},
                  {"sysclk-above-170mhz", "vco-above-344mhz"}},
        ClockCase{"TurboWith6WaitStates",
                  PllInput::Hsi16,
                  0,
                  4,
                  120,
                  6,
                  true,
                  mhz(240),
                  {},
                  {"sysclk-above-170mhz", "vco-above-344mhz"}},
        ClockCase{"TurboWith4WaitStates",
                  PllInput::Hsi16,
                  0,
                  4,
                  120,
                  4,
                  true,
                  mhz(240),
                  {"flash-latency"},
                  {"sysclk-above-170mhz", "vco-above-344mhz"}},
        ClockCase{"170WithoutBoost",
                  PllInput::Hsi16,
                  0,
                  4,
                  85,
                  4,
                  false,
                  mhz(170),
                  {"no-boost-mode", "flash-latency"},
                  {}},
        ClockCase{"170With3WaitStates",
                  PllInput::Hsi16,
                  0,
                  4,
                  85,
                  3,
                  true,
                  mhz(170),
                  {"flash-latency"},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockController, WaitStatesMayOnlyFallAfterTheClock) {
  enter_boost_mode();
  set_wait_states(4);
  run_from_pll(PllInput::Hsi16, 4, 85);
  clear_rcc_bits(kCfgr, RCC_CFGR_SW_1);  // back to HSI16 first ...
  set_wait_states(0);                    // ... then fewer wait states: fine
  EXPECT_TRUE(log.faults().empty());
  // Only SW was changed on the way down, so the PLL is still on and locked. The switch happens at
  // once and meets 0 wait states at 170 MHz.
  set_rcc_reg(kCfgr, (rcc_reg(kCfgr) & ~RCC_CFGR_SW) | RCC_CFGR_SW_PLL);  // raising it again is not
  EXPECT_EQ(codes(log.faults()), std::set<std::string>{"flash-latency"});
}

TEST_F(ClockController, PllRDividerSetsTheOutput) {
  enter_boost_mode();
  set_wait_states(4);
  // 16 MHz / 4 x 85 / 4 is 85 MHz, half of what the default R of 2 gives.
  run_from_pll(PllInput::Hsi16, 4, 85, 4);
  EXPECT_EQ(hclk_micro_hz(), mhz(85));
  EXPECT_TRUE(log.faults().empty());
}

TEST_F(ClockController, AhbPrescalerDividesHclkAroundTheSwitch) {
  enter_boost_mode();
  set_wait_states(4);
  // The test sets the divider itself and passes no hold below, so run_from_pll leaves it in place:
  // HCLK is 16 / 2 = 8 MHz before the switch and 170 / 2 = 85 MHz after it.
  set_rcc_reg(kCfgr, (rcc_reg(kCfgr) & ~RCC_CFGR_HPRE) | RCC_CFGR_HPRE_DIV2);
  EXPECT_EQ(hclk_micro_hz(), mhz(8));
  run_from_pll(PllInput::Hsi16, 4, 85, 2, std::nullopt);
  EXPECT_EQ(hclk_micro_hz(), mhz(85));
  // Removing the divider before this microsecond is over would leave a note and fail the last
  // check.
  run_for(kMicrosecond);
  clear_rcc_bits(kCfgr, RCC_CFGR_HPRE);
  EXPECT_EQ(hclk_micro_hz(), mhz(170));
  EXPECT_TRUE(log.faults().empty());
  EXPECT_TRUE(log.notes().empty());
}

// A switch to or from a system clock above 80 MHz is made with the AHB divided by
// 2, held for 1 us; a switch without that step, or one undivided too soon, is noted.
struct AhbStepCase {
  const char* name;
  uint32_t n;                            // HSI16 PLL, M 4: 2 MHz per step of N
  std::optional<Picoseconds> hold_up;    // the step on the way up (none: no step)
  std::optional<Picoseconds> hold_down;  // and on the way back to HSI16
  std::set<std::string> notes;
  friend void PrintTo(const AhbStepCase& c, std::ostream* os) { *os << c.name; }
};

class AhbStep : public ClockController, public ::testing::WithParamInterface<AhbStepCase> {};

TEST_P(AhbStep, AcrossEightyMegahertzTheAhbIsHalvedForAMicrosecond) {
  const AhbStepCase& c = GetParam();
  enter_boost_mode();
  set_wait_states(4);
  // From reset SW already selects HSI16, so the helper's first step changes nothing and the switch
  // up to the PLL is the only one judged here.
  run_from_pll(PllInput::Hsi16, 4, c.n, 2, c.hold_up);
  // The way back is an ordinary switch with its own hold, so each direction can miss its step
  // independently of the other.
  switch_sysclk(RCC_CFGR_SW_HSI, RCC_CFGR_SWS_HSI, c.hold_down);
  EXPECT_EQ(codes(log.notes()), c.notes);
  EXPECT_TRUE(log.faults().empty());
}

// An empty optional: the switch helper then leaves the AHB prescaler alone.
constexpr std::optional<Picoseconds> kNoStep;

// N 85 gives 170 MHz, above the 80 MHz limit in both directions. The 500 ns row has the step but
// ends it halfway through the required time, so it gets a different note from the rows with no
// step.
INSTANTIATE_TEST_SUITE_P(
    Switches, AhbStep,
    ::testing::Values(
        AhbStepCase{"HeldOneMicrosecond", 85, kMicrosecond, kMicrosecond, {}},
        AhbStepCase{"NoStepUp", 85, kNoStep, kMicrosecond, {"ahb-step-missing"}},
        AhbStepCase{"NoStepDown", 85, kMicrosecond, kNoStep, {"ahb-step-missing"}},
        AhbStepCase{
            "UndividedTooSoon", 85, 500 * kNanosecond, kMicrosecond, {"ahb-step-too-short"}},
        // 64 MHz and back stays below 80 MHz: nothing to step.
        AhbStepCase{"Below80MHz", 32, kNoStep, kNoStep, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- PLL lock and switch

TEST_F(ClockController, PllLocksFortyMicrosecondsAfterPllon) {
  // M is stored as 3 for a divider of 4, and the R field stays 0 for a divider of 2, which gives
  // 170 MHz.
  set_rcc_reg(kPllcfgr, RCC_PLLCFGR_PLLSRC_HSI | 3u << RCC_PLLCFGR_PLLM_Pos |
                            85u << RCC_PLLCFGR_PLLN_Pos | RCC_PLLCFGR_PLLREN);
  // Starting at 10 us instead of 0 shows that the 40 us are counted from the PLLON write: the lock
  // is due at 50 us.
  run_until(10 * kMicrosecond);
  set_rcc_bits(kCr, RCC_CR_PLLON);
  // One picosecond, the unit of simulated time, before the lock.
  run_until(50 * kMicrosecond - 1);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_PLLRDY, 0u);
  EXPECT_FALSE(rcc.pll_output().running());
  run_until(50 * kMicrosecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_PLLRDY, RCC_CR_PLLRDY);
  EXPECT_EQ(rcc.pll_output().rate().micro_hz(), mhz(170));
  EXPECT_EQ(hclk_micro_hz(), mhz(16));  // still on HSI16 until the switch
}

TEST_F(ClockController, SwitchToUnlockedPllIsAFaultAndHappensAtTheLock) {
  enter_boost_mode();
  set_wait_states(4);
  set_rcc_reg(kPllcfgr, RCC_PLLCFGR_PLLSRC_HSI | 3u << RCC_PLLCFGR_PLLM_Pos |
                            85u << RCC_PLLCFGR_PLLN_Pos | RCC_PLLCFGR_PLLREN);
  set_rcc_bits(kCr, RCC_CR_PLLON);
  // The whole register is written, so the prescalers are 0 and HCLK follows the system clock
  // undivided.
  set_rcc_reg(kCfgr, RCC_CFGR_SW_PLL);
  EXPECT_EQ(codes(log.faults()), std::set<std::string>{"switch-to-unlocked-pll"});
  // SW reads back the request while SWS still names the clock in use, which is why the wait loops
  // look at SWS.
  EXPECT_EQ(rcc_reg(kCfgr) & (RCC_CFGR_SW | RCC_CFGR_SWS), RCC_CFGR_SW_PLL | RCC_CFGR_SWS_HSI);
  run_until(40 * kMicrosecond - 1);
  EXPECT_EQ(hclk_micro_hz(), mhz(16));
  // PLLON was written at time 0, so the lock comes at 40 us and the waiting switch is carried out
  // with it, without another register write.
  run_until(40 * kMicrosecond);
  EXPECT_EQ(rcc_reg(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_PLL);
  EXPECT_EQ(hclk_micro_hz(), mhz(170));
}

TEST_F(ClockController, SwitchToReadyHsiTakesEffectAtOnce) {
  enter_boost_mode();
  set_wait_states(4);
  run_from_pll(PllInput::Hsi16, 4, 85);
  // Edges counted up to the switch. One microsecond at 16 MHz must add exactly 16; a count
  // restarted or rescaled by the switch would miss that.
  const uint64_t edges_before = rcc.hclk().edges_until(events.now());
  clear_rcc_bits(kCfgr, RCC_CFGR_SW_1);
  EXPECT_EQ(rcc_reg(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_HSI);
  // From this instant the core counts 16 MHz edges, without losing the ones counted so far.
  EXPECT_EQ(rcc.hclk().edges_until(events.now() + kMicrosecond), edges_before + 16);
}

struct PllFaultCase {
  const char* name;
  uint32_t source;
  double reference_hz;
  uint32_t m, n;
  // The only fault code allowed, even where a second limit is broken too.
  const char* fault;
  friend void PrintTo(const PllFaultCase& c, std::ostream* os) { *os << c.name; }
};

class PllConfigurationFaults : public ClockController,
                               public ::testing::WithParamInterface<PllFaultCase> {};

TEST_P(PllConfigurationFaults, AreRecordedAtPllonAndThePllNeverLocks) {
  const PllFaultCase& c = GetParam();
  // Rows with a rate of 0 do not use the reference, so the HSE stays off.
  if (c.reference_hz > 0) {
    set_reference(c.reference_hz);
    ASSERT_TRUE(start_reference_input());
  }
  // N 128 does not fit the 7-bit field: what reaches the PLL is N 0.
  set_rcc_reg(kPllcfgr, c.source | (c.m - 1) << RCC_PLLCFGR_PLLM_Pos | c.n << RCC_PLLCFGR_PLLN_Pos |
                            RCC_PLLCFGR_PLLREN);
  set_rcc_bits(kCr, RCC_CR_PLLON);
  EXPECT_EQ(codes(log.faults()), std::set<std::string>{c.fault});
  // One millisecond is 25 times the 40 us lock time, so a lock that was merely delayed would show.
  run_for(kMillisecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_PLLRDY, 0u);
}

// 8 MHz / 4 gives a 2 MHz input, and 16 MHz / 4 x 20 gives an 80 MHz VCO. N 7 would also give too
// slow a VCO, 28 MHz, but just the N fault is expected. Source fields 0 and 1 select no input
// clock, which counts as an input out of range.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, PllConfigurationFaults,
    ::testing::Values(
        PllFaultCase{"Input2MHz", RCC_PLLCFGR_PLLSRC_HSE, 8e6, 4, 85, "pll-input-range"},
        PllFaultCase{"Input16MHzPlus", RCC_PLLCFGR_PLLSRC_HSE, 16.1e6, 1, 20, "pll-input-range"},
        PllFaultCase{"N7", RCC_PLLCFGR_PLLSRC_HSI, 0, 4, 7, "pll-n-range"},
        PllFaultCase{"N128", RCC_PLLCFGR_PLLSRC_HSI, 0, 4, 128, "pll-n-range"},
        PllFaultCase{"NoSource", 0, 0, 4, 85, "pll-input-range"},
        PllFaultCase{"SourceOne", 1, 0, 4, 85, "pll-input-range"},
        PllFaultCase{"VcoBelow96MHz", RCC_PLLCFGR_PLLSRC_HSI, 0, 4, 20, "pll-vco-range"}),
    [](const auto& info) { return std::string(info.param.name); });

// Changing the regulator mode above 80 MHz is stepped like a clock switch: the
// start-up code enters boost mode with the AHB divided by 2 for 1 us.
TEST_F(ClockController, RegulatorModeAbove80MegahertzTakesTheAhbStep) {
  enter_boost_mode();
  set_wait_states(4);
  run_from_pll(PllInput::Hsi16, 4, 50);  // 100 MHz
  ASSERT_TRUE(log.notes().empty());
  set_ahb_divider(RCC_CFGR_HPRE_DIV2);
  // At 100 MHz normal mode is allowed with 4 wait states, so leaving boost mode records no fault
  // here, unlike at 170 MHz.
  power.write(kPwrCr5, power.read(kPwrCr5, 4) | PWR_CR5_R1MODE, 4);  // to normal mode
  run_for(kMicrosecond);
  set_ahb_divider(0);
  EXPECT_TRUE(log.notes().empty());
  // The same change without the divider is noted, which shows that the empty notes above come from
  // the step and not from a missing check.
  enter_boost_mode();  // back, undivided
  EXPECT_EQ(codes(log.notes()), std::set<std::string>{"ahb-step-missing"});
  EXPECT_TRUE(log.faults().empty());
}

// The PLL source the firmware selects feeds the PLL: HSI16 (the start-up and
// fallback clock) or the reference on the oscillator input.
TEST_F(ClockController, PllSourceFieldSelectsTheInput) {
  set_wait_states(4);
  set_reference(8e6);
  ASSERT_TRUE(start_reference_input());
  // Both results stay below 80 MHz, so neither boost mode nor an AHB step plays a part. The second
  // call goes back to HSI16 by itself before it changes the source, and the HSE keeps running
  // throughout.
  run_from_pll(PllInput::Hsi16, 4, 32);  // 16 MHz / 4 x 32 / 2
  EXPECT_EQ(hclk_micro_hz(), mhz(64));
  run_from_pll(PllInput::Reference, 2, 30);  // 8 MHz / 2 x 30 / 2
  EXPECT_EQ(hclk_micro_hz(), mhz(60));
  EXPECT_TRUE(log.faults().empty());
}

// A ready flag whose interrupt is enabled pends the RCC interrupt, number 5.
TEST_F(ClockController, ReadyInterruptIsTheRccInterrupt) {
  constexpr uint32_t kCier = offsetof(RCC_TypeDef, CIER);
  // The enable is set before the HSE starts, so it is already in place when the ready flag comes
  // up.
  set_rcc_reg(kCier, 1u << 4);  // HSERDYIE
  set_reference(8e6);
  ASSERT_TRUE(start_reference_input());
  EXPECT_NE(rcc_reg(kCifr) & 1u << 4, 0u);
  EXPECT_TRUE(nvic.pending(kFirstIrqException + 5));
  // The neighbouring number must stay clear, which catches an interrupt number that is off by one.
  EXPECT_FALSE(nvic.pending(kFirstIrqException + 4));  // FLASH
}

// The switch field: HSI16 and the PLL as the firmware selects them, HSE, and the
// reserved 0, which is refused and leaves the system clock where it was.
struct SwitchCase {
  const char* name;
  // The plain two-bit field value, shifted by the test, while `sws` is the expected status already
  // in its register position.
  uint32_t sw;
  SysclkSource source;
  uint32_t sws;
  std::set<std::string> faults;
  friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
};

class SystemClockSwitch : public ClockController,
                          public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SystemClockSwitch, FollowsTheSwField) {
  const SwitchCase& c = GetParam();
  set_wait_states(4);
  set_reference(8e6);
  ASSERT_TRUE(start_reference_input());
  run_from_pll(PllInput::Hsi16, 4, 32);  // 64 MHz: no AHB step needed either way
  // Written without the switch helper, whose wait for SWS would fail for the reserved value. The
  // row for 3 asks for the clock already in use and must change nothing.
  set_rcc_reg(kCfgr, (rcc_reg(kCfgr) & ~RCC_CFGR_SW) | c.sw << RCC_CFGR_SW_Pos);
  run_for(kMicrosecond);
  EXPECT_EQ(rcc.sysclk_source(), c.source);
  EXPECT_EQ(rcc_reg(kCfgr) & RCC_CFGR_SWS, c.sws);
  EXPECT_EQ(codes(log.faults()), c.faults);
}

INSTANTIATE_TEST_SUITE_P(
    SwValues, SystemClockSwitch,
    ::testing::Values(SwitchCase{"Hsi16", 1, SysclkSource::Hsi16, RCC_CFGR_SWS_HSI, {}},
                      SwitchCase{"Hse", 2, SysclkSource::Hse, RCC_CFGR_SWS_HSE, {}},
                      SwitchCase{"Pll", 3, SysclkSource::Pll, RCC_CFGR_SWS_PLL, {}},
                      SwitchCase{
                          "Reserved", 0, SysclkSource::Pll, RCC_CFGR_SWS_PLL, {"reserved-value"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes the hardware refuses: each is recorded and leaves the register as it was.
struct RefusedWrite {
  const char* name;
  uint32_t offset;
  // The bits in `clear` go first, then `set` is ORed in, so a field can be replaced in one write:
  // the N row clears 102 and puts in 103.
  uint32_t clear, set;  // applied to the current value
  const char* fault;
  bool harmless = false;  // the chip ignores it and nothing breaks: a note, not a fault
  friend void PrintTo(const RefusedWrite& w, std::ostream* os) { *os << w.name; }
};

class RefusedWrites : public ClockController, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWrites, AreFaultsAndIgnored) {
  enter_boost_mode();
  set_wait_states(4);
  // 10 MHz / 3 x 102 / 2 is 170 MHz. Both the PLL and the HSE are now in use by the system clock,
  // the state in which these writes are refused.
  run_from_reference_pll(10e6, 3, 102);
  const RefusedWrite& w = GetParam();
  const uint32_t before = rcc_reg(w.offset);
  set_rcc_reg(w.offset, (before & ~w.clear) | w.set);
  if (w.harmless) {
    EXPECT_TRUE(log.faults().empty());
    // Looks only for the expected note, so further notes do not fail the row, while the faults are
    // compared in full.
    EXPECT_TRUE(codes(log.notes()).count(w.fault));
  } else {
    EXPECT_EQ(codes(log.faults()), std::set<std::string>{w.fault});
  }
  // The register must read as before and the clock must still run: a refused write may not take
  // partial effect.
  EXPECT_EQ(rcc_reg(w.offset), before);
  EXPECT_EQ(hclk_micro_hz(), mhz(170));
}

INSTANTIATE_TEST_SUITE_P(
    WhileRunningFromReferencePll, RefusedWrites,
    ::testing::Values(
        RefusedWrite{"PllOffWhileSysclk", kCr, RCC_CR_PLLON, 0, "pll-off-while-sysclk", true},
        RefusedWrite{"HseOffWhileSysclk", kCr, RCC_CR_HSEON, 0, "hse-off-while-sysclk", true},
        RefusedWrite{"HsebypWhileHseOn", kCr, RCC_CR_HSEBYP, 0, "hsebyp-while-hse-on"},
        RefusedWrite{"PllFactorsWhilePllOn", kPllcfgr, RCC_PLLCFGR_PLLN,
                     103u << RCC_PLLCFGR_PLLN_Pos, "pll-config-while-on"},
        RefusedWrite{"ReservedSw", kCfgr, RCC_CFGR_SW, 0, "reserved-value"},
        RefusedWrite{"Cifr", kCifr, 0, RCC_CIFR_CSSF, "read-only-register"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockController, UnmodelledOffsetIsAFault) {
  EXPECT_EQ(rcc.read(0x10, 4), 0u);
  rcc.write(0x84, 1, 4);
  // The set below would merge the two codes into one, so the size is what shows that the read and
  // the write were each recorded.
  EXPECT_EQ(log.faults().size(), 2u);
  EXPECT_EQ(codes(log.faults()), std::set<std::string>{"unmodelled-register"});
}

// ---------------------------------------------------------------- HSE in bypass mode

TEST_F(ClockController, HseIsReadyTwoMicrosecondsAfterHseonWithASignal) {
  set_reference(10e6);
  run_until(5 * kMicrosecond);
  // One write may set both bits; bypass only has to be chosen by the time HSEON takes effect.
  // Ready is due 2 us after this write, at 7 us, although the signal has been present since 0.
  set_rcc_bits(kCr, RCC_CR_HSEBYP | RCC_CR_HSEON);
  run_until(7 * kMicrosecond - 1);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_HSERDY, 0u);
  run_until(7 * kMicrosecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_HSERDY, RCC_CR_HSERDY);
}

TEST_F(ClockController, HseWithoutSignalIsReadyOnlyAfterTheSignalStarts) {
  set_rcc_bits(kCr, RCC_CR_HSEBYP | RCC_CR_HSEON);
  run_until(kMillisecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_HSERDY, 0u);
  // The 2 us start-up counts from here, when the signal appears, because HSEON was set long
  // before. Waiting without a signal is no fault.
  set_reference(8e6);
  run_until(kMillisecond + 2 * kMicrosecond - 1);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_HSERDY, 0u);
  run_until(kMillisecond + 2 * kMicrosecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_HSERDY, RCC_CR_HSERDY);
  EXPECT_TRUE(log.faults().empty());
}

TEST_F(ClockController, HseInCrystalModeIsAFaultAndNeverReady) {
  // A signal is present, so the missing ready flag can only come from HSEBYP being clear.
  set_reference(10e6);
  set_rcc_bits(kCr, RCC_CR_HSEON);
  run_for(kMillisecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_HSERDY, 0u);
  EXPECT_EQ(codes(log.faults()), std::set<std::string>{"hse-crystal-mode"});
}

TEST_F(ClockController, ReferenceFrequencyChangesReachHclk) {
  enter_boost_mode();
  set_wait_states(4);
  run_from_reference_pll(10e6, 3, 102);
  // One part in a million more: 10000010 Hz instead of 10 MHz gives 170000170 Hz at HCLK. The lock
  // flag must survive so small a change.
  set_reference(10e6 * (1 + 1e-6));
  EXPECT_EQ(hclk_micro_hz(), 170000170000000u);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_PLLRDY, RCC_CR_PLLRDY);
}

TEST_F(ClockController, Hsi16ErrorShowsInHclk) {
  rcc.set_hsi16_error_ppm(100);
  // The error is expected to survive the reset: 16 MHz x 1.0001 is 16001600 Hz.
  rcc.reset();
  EXPECT_EQ(hclk_micro_hz(), 16001600000000u);
  enter_boost_mode();
  set_wait_states(4);
  run_from_pll(PllInput::Hsi16, 4, 85);
  EXPECT_EQ(hclk_micro_hz(), 170017000000000u);
  // The new error replaces the old one instead of adding to it: 170 MHz x (1 - 0.00005) is
  // 169991500 Hz.
  rcc.set_hsi16_error_ppm(-50);  // a change while running follows at once
  EXPECT_EQ(hclk_micro_hz(), 169991500000000u);
}

// ---------------------------------------------------------------- clock security

class ClockSecurity : public ClockController {
 protected:
  void SetUp() override {
    enter_boost_mode();
    set_wait_states(4);
    run_from_reference_pll(10e6, 3, 102);
    // Armed last, once the HSE is ready and the PLL drives the system clock, so each test starts
    // with a working reference being watched.
    set_rcc_bits(kCr, RCC_CR_CSSON);
  }
};

TEST_F(ClockSecurity, FailingReferenceSwitchesToHsi16AndRaisesNmi) {
  const Picoseconds stop = events.now();
  stop_reference();
  // The security system acts 1 us after the last good signal; one picosecond earlier nothing may
  // have changed.
  run_until(stop + kMicrosecond - 1);
  EXPECT_FALSE(nmi_pending());
  EXPECT_EQ(hclk_micro_hz(), mhz(170));  // the unlocked PLL coasts until the CSS acts
  run_until(stop + kMicrosecond);
  EXPECT_TRUE(nmi_pending());
  // Both SW and SWS move without a register write from software, and the PLL and HSE enables drop
  // too. Software has to start both again to return to the reference.
  EXPECT_EQ(rcc_reg(kCfgr) & (RCC_CFGR_SW | RCC_CFGR_SWS), RCC_CFGR_SW_HSI | RCC_CFGR_SWS_HSI);
  EXPECT_EQ(rcc_reg(kCr) & (RCC_CR_PLLON | RCC_CR_PLLRDY | RCC_CR_HSEON | RCC_CR_HSERDY), 0u);
  // CSSON survives the failure, so the system can trip again once the HSE is back.
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_CSSON, RCC_CR_CSSON);
  EXPECT_EQ(rcc_reg(kCifr) & RCC_CIFR_CSSF, RCC_CIFR_CSSF);
  EXPECT_EQ(hclk_micro_hz(), mhz(16));
  set_rcc_reg(kCicr, RCC_CICR_CSSC);
  EXPECT_EQ(rcc_reg(kCifr) & RCC_CIFR_CSSF, 0u);
  EXPECT_TRUE(log.faults().empty());
}

TEST_F(ClockSecurity, RearmsWhenTheReferenceIsReadyAgain) {
  stop_reference();
  run_for(kMillisecond);
  // No handler takes the NMI in this fixture, so it would stay pending and the final check would
  // pass without a second trip.
  nvic.clear_pending(kExceptionNmi);
  set_rcc_reg(kCicr, RCC_CICR_CSSC);
  clear_rcc_bits(kCr, RCC_CR_CSSON);  // cannot be cleared: the CSS stays enabled
  // The failure turned off the HSE and the PLL, so the whole start sequence runs again. CSSON is
  // not written again, so a second NMI shows that the system rearmed itself.
  run_from_reference_pll(10e6, 3, 102);
  stop_reference();
  run_for(kMillisecond);
  EXPECT_TRUE(nmi_pending());
  EXPECT_EQ(rcc_reg(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_HSI);
}

TEST_F(ClockSecurity, IsDisarmedWhenSoftwareClearsHseon) {
  // The order is forced: the PLL cannot go off while it is the system clock, nor the HSE while it
  // feeds that PLL.
  clear_rcc_bits(kCfgr, RCC_CFGR_SW_1);
  clear_rcc_bits(kCr, RCC_CR_PLLON);
  clear_rcc_bits(kCr, RCC_CR_HSEON);
  // HSEON is clear by now, so losing the signal must not count as a failure.
  stop_reference();
  run_for(kMillisecond);
  EXPECT_FALSE(nmi_pending());
  EXPECT_EQ(rcc_reg(kCifr) & RCC_CIFR_CSSF, 0u);
}

TEST_F(ClockSecurity, ShortGapDoesNotTripIt) {
  stop_reference();
  // Half the 1 us detection time. The long run afterwards would show a detection that was started
  // and not cancelled when the signal returned.
  run_for(kMicrosecond / 2);
  set_reference(10e6);
  run_for(kMillisecond);
  EXPECT_FALSE(nmi_pending());
  EXPECT_EQ(rcc_reg(kCr) & (RCC_CR_HSERDY | RCC_CR_PLLRDY), RCC_CR_HSERDY | RCC_CR_PLLRDY);
  EXPECT_EQ(hclk_micro_hz(), mhz(170));
}

// ---------------------------------------------------------------- gates, resets, power-on

TEST_F(ClockController, ResetBitResetsItsPeripheralOnceOnTheRisingWrite) {
  int resets = 0;
  // The callback counts through a reference to a local variable, so it must not run after this
  // test body has ended.
  rcc.on_peripheral_reset(ClockGate::Bus::Apb2, RCC_APB2RSTR_TIM17RST, [&] { ++resets; });
  set_rcc_bits(kApb2rstr, RCC_APB2RSTR_TIM17RST);
  // The read-modify-write writes TIM17RST back as 1. A callback that ran for each write with the
  // bit set, instead of on its change from 0 to 1, would count 2 here.
  set_rcc_bits(kApb2rstr, RCC_APB2RSTR_TIM15RST);  // still held: no second reset
  EXPECT_EQ(resets, 1);
  clear_rcc_bits(kApb2rstr, RCC_APB2RSTR_TIM17RST);
  set_rcc_bits(kApb2rstr, RCC_APB2RSTR_TIM17RST);
  EXPECT_EQ(resets, 2);
}

TEST_F(ClockController, EnableBitsGateClocks) {
  const ClockGate tim17{ClockGate::Bus::Apb2, RCC_APB2ENR_TIM17EN};
  EXPECT_TRUE(rcc.clock_enabled({ClockGate::Bus::Ahb1, RCC_AHB1ENR_FLASHEN}));
  EXPECT_FALSE(rcc.clock_enabled(tim17));
  set_rcc_bits(kApb2enr, RCC_APB2ENR_TIM17EN);
  EXPECT_TRUE(rcc.clock_enabled(tim17));
  // A gate is a bus together with a bit, so enabling TIM17 on one bus must leave a timer on
  // another bus off.
  EXPECT_FALSE(rcc.clock_enabled({ClockGate::Bus::Apb1r1, RCC_APB1ENR1_TIM2EN}));
}

TEST_F(ClockController, PowerOnResetRestoresTheResetState) {
  enter_boost_mode();
  set_wait_states(4);
  run_from_reference_pll(10e6, 3, 102);
  set_rcc_bits(kCr, RCC_CR_CSSON);
  // The system clock leaves the PLL first, otherwise turning the PLL and HSE off, and so
  // restarting them below, would be refused.
  clear_rcc_bits(kCfgr, RCC_CFGR_SW_1);
  clear_rcc_bits(kCr, RCC_CR_PLLON | RCC_CR_HSEON);
  set_rcc_bits(kCr, RCC_CR_PLLON | RCC_CR_HSEON);  // lock and ready pending across the reset
  // Drops the lock and ready events still waiting. If one reached the controller after its reset,
  // PLLRDY or HSERDY would come up in the check after 1 ms.
  events.clear();
  rcc.reset();
  flash.reset();
  power.reset();
  EXPECT_EQ(rcc_reg(kCr), RCC_CR_HSION | RCC_CR_HSIRDY);
  EXPECT_EQ(rcc_reg(kCfgr), RCC_CFGR_SW_HSI | RCC_CFGR_SWS_HSI);
  EXPECT_EQ(rcc_reg(kPllcfgr), RCC_PLLCFGR_RESET);
  // The flash interface clock is the one AHB1 gate that is on from reset.
  EXPECT_EQ(rcc_reg(kAhb1enr), RCC_AHB1ENR_FLASHEN);
  EXPECT_EQ(flash.latency(), 1u);  // FLASH_ACR's reset value in the vendor data
  EXPECT_EQ(flash.read(kAcr, 4) & (FLASH_ACR_ICEN | FLASH_ACR_DCEN),
            FLASH_ACR_ICEN | FLASH_ACR_DCEN);
  EXPECT_EQ(power.read(kPwrCr1, 4), PWR_CR1_VOS_RANGE1);
  EXPECT_FALSE(power.boost_mode());
  EXPECT_EQ(rcc.hclk().edges_until(kMicrosecond), 16u);  // counting from the new time 0
  run_for(kMillisecond);
  EXPECT_EQ(rcc_reg(kCr), RCC_CR_HSION | RCC_CR_HSIRDY);
  // The oscillators start again on time after the reset, and the CSS is off.
  set_rcc_bits(kCr, RCC_CR_HSEBYP | RCC_CR_HSEON);
  run_for(2 * kMicrosecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_HSERDY, RCC_CR_HSERDY);
  // M is stored as 2 for a divider of 3. The PLL is locked again but not selected, so the core
  // stays on HSI16 for the rest of the test.
  set_rcc_reg(kPllcfgr, RCC_PLLCFGR_PLLSRC_HSE | 2u << RCC_PLLCFGR_PLLM_Pos |
                            102u << RCC_PLLCFGR_PLLN_Pos | RCC_PLLCFGR_PLLREN);
  set_rcc_bits(kCr, RCC_CR_PLLON);
  run_for(40 * kMicrosecond);
  EXPECT_EQ(rcc_reg(kCr) & RCC_CR_PLLRDY, RCC_CR_PLLRDY);
  // The reference stops with the HSE ready. Had CSSON survived the reset, the NMI would be pending
  // 1 us later.
  stop_reference();
  run_for(kMillisecond);
  EXPECT_FALSE(nmi_pending());
}

// ---------------------------------------------------------------- stable reads

TEST_F(ClockController, ReadsAreStableUntilTheNextStartUpOrLockCompletes) {
  set_reference(10e6);
  set_rcc_bits(kCr, RCC_CR_HSEBYP);
  set_rcc_bits(kCr, RCC_CR_HSEON);  // ready 2 us later: the next event
  // The claims say kNever although HSERDY changes in 2 us, so a claim holds only until the next
  // event in the queue. A reader that skips polls on the strength of it must read again after each
  // event.
  for (const uint32_t offset : {kCr, kCfgr, kPllcfgr, kCifr})
    EXPECT_EQ(expect_claim_holds(rcc, events, offset), kNever) << "offset " << offset;
  const uint32_t cr = rcc_reg(kCr);
  // An end time of 0 means no claim, so a 16-bit read is made each time and its fault is recorded
  // instead of being skipped.
  EXPECT_EQ(rcc.stable_until(kCr, 2, cr), 0u) << "a narrow read is a fault, no claim";
  run_for(2 * kMicrosecond);
  EXPECT_NE(rcc_reg(kCr), cr) << "HSERDY came with the event";
  // The flash and power registers read here have no start-up of their own, so their claims do not
  // hang on the clock controller's events.
  for (const uint32_t offset : {kAcr}) EXPECT_EQ(expect_claim_holds(flash, events, offset), kNever);
  EXPECT_EQ(expect_claim_holds(power, events, kPwrCr5), kNever);
}

}  // namespace
}  // namespace sim
