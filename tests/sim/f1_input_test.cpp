// The F1 input stage on the simulated controller: the jittered source, the
// divide-by-two stage clocking TIM2 through PA0, and the strobe that PA12 arms
// and that latches TIM2 and TIM17 together. The timers are programmed through
// their registers as the counter's firmware programs them; expectations come
// from the source's own edge times and the system clock's edges.
#include "f1_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "stm32g431.h"

namespace sim {
namespace {

// Checks the F1 input path against its own source: F1 edges toggle a divider that clocks TIM2, and
// with PA12 high the next edge strobes captures into TIM2 and TIM17. The fixture programs the
// timers through registers, notes how many divider and HCLK edges had passed when each counter
// started, and predicts captures by subtracting those origins. Simulated time moves only through
// run_for or advance_to, so wait loops must call one. A strobe needs a fresh low-to-high change of
// PA12, hence the arm, read, disarm order. The last tests take the jittered clock alone and check
// its edge times and counts against each other.
constexpr uint32_t kModeInput = 0, kModeOutput = 1, kModeAf = 2;
constexpr uint32_t kPullNone = 0, kPullUp = 1;
constexpr int kPa0 = 0, kPa1 = 1, kPa12 = 12, kPb3 = 3, kPb5 = 5;
constexpr uint64_t kSeed = 7;

// Replaces one pin's field and keeps its neighbours; bits of value beyond the field are cut off.
// For pin 5, width 4 and value 10, shift is 20, so the register gains 0x00A00000.
void set_field(reg32& reg, int pin, unsigned width, uint32_t value) {
  const unsigned shift = width * static_cast<unsigned>(pin);
  const uint32_t mask = ((1u << width) - 1u) << shift;
  uint32_t old = reg;
  reg = (old & ~mask) | ((value << shift) & mask);
}

// Alternate function and pull are set before the mode, so a pin that turns to its alternate
// function is at once connected to the right one. AFR holds eight pins per register: pin 12 is
// field 4 of AFR[1].
void set_pin(GPIO_TypeDef* port, int pin, uint32_t mode, uint32_t pull, uint32_t af = 0) {
  set_field(port->AFR[pin / 8], pin % 8, 4, af);
  set_field(port->PUPDR, pin, 2, pull);
  set_field(port->MODER, pin, 2, mode);
}

// What one strobe latched, read as the capture handler reads it.
struct Capture {
  uint32_t ticks;    // TIM17_CCR1
  uint32_t events;   // TIM2_CCR2
  bool divider_low;  // PB3
  Picoseconds strobe_time;
  uint64_t f1_edge;
};

class F1InputTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so mcu already exists when it is bound; the
  // destructor body likewise unbinds it before it is destroyed.
  F1InputTest() { BoardPort::bind(&mcu); }
  ~F1InputTest() override { BoardPort::bind(nullptr); }
  void TearDown() override {
    for (const HardwareRecord& f : mcu.log().faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }

  Picoseconds now() { return mcu.events().now(); }
  void run_for(Picoseconds duration) { mcu.events().advance_to(now() + duration); }

  // HSI16 / 4 x 85 / 2 in boost mode with four wait states.
  void run_at_170_mhz() {
    RCC->APB1ENR1 = RCC->APB1ENR1 | RCC_APB1ENR1_PWREN;
    // Boost mode and the four wait states have to be in place before SYSCLK moves to the PLL,
    // because 170 MHz is beyond the normal range and too fast for flash reads without them.
    PWR->CR5 = PWR->CR5 & ~PWR_CR5_R1MODE;
    FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY) | 4u;
    RCC->PLLCFGR = RCC_PLLCFGR_PLLSRC_HSI | 3u << RCC_PLLCFGR_PLLM_Pos |
                   85u << RCC_PLLCFGR_PLLN_Pos | RCC_PLLCFGR_PLLREN;
    // The PLL must report ready before it is selected. Reading the flag does not move time, so
    // each turn of the loop advances the simulation by 1 us.
    RCC->CR = RCC->CR | RCC_CR_PLLON;
    while (!(RCC->CR & RCC_CR_PLLRDY)) run_for(kMicrosecond);
    RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW) | RCC_CFGR_SW_PLL;
    while ((RCC->CFGR & RCC_CFGR_SWS) != RCC_CFGR_SWS_PLL) run_for(kMicrosecond);
    ASSERT_EQ(mcu.rcc().hclk().rate(), Rate::from_hz_exact(170000000));
  }

  // The event counter: PA0 counted in external clock mode 1, PA1 captured on channel 2.
  void init_t2() {
    RCC->APB1ENR1 = RCC->APB1ENR1 | RCC_APB1ENR1_TIM2EN;
    RCC->AHB2ENR = RCC->AHB2ENR | RCC_AHB2ENR_GPIOAEN | RCC_AHB2ENR_GPIOBEN;
    set_pin(GPIOA, kPa0, kModeAf, kPullUp, 1);
    set_pin(GPIOA, kPa1, kModeAf, kPullUp, 1);
    set_pin(GPIOB, kPb3, kModeInput, kPullNone);
    TIM2->CR1 = 0;
    TIM2->CCMR1 = 0x0100;
    TIM2->CCER = 0x0010;
    TIM2->SMCR = 5u << TIM_SMCR_TS_Pos | 7u << TIM_SMCR_SMS_Pos;
    TIM2->PSC = 0;
    // Enabled last, once clock source and capture channel are chosen. The origin is taken with no
    // run_for in between, so it marks the same simulated instant at which counting starts.
    TIM2->CR1 = TIM_CR1_CEN;
    divider_origin = stage.divider_output().edges_until(now(), EdgeKind::Rising);
  }
  // The time base: HCLK ticks captured from PB5 on channel 1.
  void init_t17() {
    RCC->APB2ENR = RCC->APB2ENR | RCC_APB2ENR_TIM17EN;
    RCC->AHB2ENR = RCC->AHB2ENR | RCC_AHB2ENR_GPIOBEN;
    set_pin(GPIOB, kPb5, kModeAf, kPullUp, 10);
    TIM17->CR1 = 0;
    TIM17->CCMR1 = 1;
    TIM17->CCER = 1;
    TIM17->DIER = TIM17->DIER | TIM_DIER_UIE | TIM_DIER_CC1IE;
    TIM17->CR1 = TIM_CR1_CEN;
    // Like divider_origin, the number of edges that came before the counter ran; expected_ticks
    // subtracts it.
    hclk_origin = mcu.rcc().hclk().edges_until(now());
  }
  void init_arm_line() {
    RCC->AHB2ENR = RCC->AHB2ENR | RCC_AHB2ENR_GPIOAEN;
    // The output bit is cleared before PA12 becomes an output, otherwise the pin could rise and
    // arm a strobe by itself.
    GPIOA->BSRR = 1u << (kPa12 + 16);
    set_pin(GPIOA, kPa12, kModeOutput, kPullNone);
  }
  // The signal is set first, since the origins count edges of the running source, and the arm line
  // comes last, when both timers are ready to capture.
  void start(const F1Signal& signal) {
    stage.set_signal(signal);
    init_t2();
    init_t17();
    init_arm_line();
  }
  void arm() { GPIOA->BSRR = 1u << kPa12; }
  void disarm() { GPIOA->BSRR = 1u << (kPa12 + 16); }

  // Looks at the flag without clearing it. Reading the matching capture register clears it, so
  // read_capture also makes room for the next strobe.
  bool time_captured() { return TIM17->SR & TIM_SR_CC1IF; }
  bool event_captured() { return TIM2->SR & TIM_SR_CC2IF; }
  // Needs at least one strobe, as the strobe time is dereferenced unchecked. It has to run before
  // the next strobe, which would replace the captures and the PB3 state together.
  Capture read_capture() {
    Capture c{};
    c.ticks = TIM17->CCR1;
    c.events = TIM2->CCR2;
    c.divider_low = !(GPIOB->IDR & (1u << kPb3));
    c.strobe_time = *stage.synchroniser().last_strobe_time();
    c.f1_edge = stage.synchroniser().last_strobe_edge();
    return c;
  }
  // Arms, waits for the strobe and reads both captures, then drops the arm line.
  Capture capture_once() {
    // The count is read before arming, since a fast input may strobe soon after. The wait has no
    // limit: the source must be running and PA12 must have been low, or the loop does not end. It
    // returns up to 100 ns after the strobe, which is why the checks use the recorded strobe time
    // and not now().
    const uint64_t before = stage.synchroniser().strobes();
    arm();
    while (stage.synchroniser().strobes() == before) run_for(100 * kNanosecond);
    EXPECT_TRUE(time_captured());
    EXPECT_TRUE(event_captured());
    const Capture c = read_capture();
    disarm();
    return c;
  }

  // What the timers must hold for a strobe at `t`: every edge up to and including `t`.
  uint32_t expected_events(Picoseconds t) const {
    return static_cast<uint32_t>(stage.divider_output().edges_until(t, EdgeKind::Rising) -
                                 divider_origin);
  }
  uint32_t expected_ticks(Picoseconds t) {
    // TIM17 has 16 bits, so the difference is reduced the same way. At 170 MHz it wraps about
    // every 386 us, and with the slow input several wraps can pass between captures.
    return static_cast<uint32_t>((mcu.rcc().hclk().edges_until(t) - hclk_origin) & 0xFFFF);
  }

  // Searches the notes, which are apart from the faults: a note does not fail the test in
  // TearDown.
  bool noted(const std::string& code) {
    const auto& notes = mcu.log().notes();
    return std::any_of(notes.begin(), notes.end(),
                       [&](const HardwareRecord& r) { return r.code == code; });
  }

  Stm32g431 mcu;
  // Declared after mcu because it is built from the ports and event queue of mcu, and so it is
  // destroyed before them.
  F1InputStage stage{mcu.gpioa(), mcu.gpiob(), mcu.events(), kSeed};
  uint64_t divider_origin = 0;
  uint64_t hclk_origin = 0;
};

// ---------------------------------------------------------------- exact captures

struct CaptureCase {
  const char* name;
  bool at_170_mhz;
  F1Signal signal;
  // Lets GoogleTest print the case by its name instead of as raw bytes.
  friend void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }
};

class ExactCaptures : public F1InputTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(ExactCaptures, EachStrobeLatchesTheEdgesUpToItsInstantInBothTimers) {
  const CaptureCase& c = GetParam();
  if (c.at_170_mhz) run_at_170_mhz();
  start(c.signal);
  std::set<uint64_t> parities;
  uint64_t previous_edge = 0;
  int64_t event_offset = 0;
  for (int k = 0; k < 24; ++k) {
    // Gaps that are no multiple of the input period, as the 5 us re-arm tick gives.
    const double period_ps = 1e12 / c.signal.hz;
    // The share of a period grows with k, so strobes are requested at shifting phases of the
    // input. At 1 MHz the gap is 5 us for k = 0 and 6.11 us for k = 3.
    run_for(5 * kMicrosecond + static_cast<Picoseconds>(0.37 * period_ps * k));
    const Capture capture = capture_once();
    EXPECT_EQ(*stage.source().time_of_edge(capture.f1_edge), capture.strobe_time);
    EXPECT_EQ(capture.events, expected_events(capture.strobe_time)) << "capture " << k;
    EXPECT_EQ(capture.ticks, expected_ticks(capture.strobe_time)) << "capture " << k;
    EXPECT_EQ(capture.divider_low, !stage.divider_output().level_at(capture.strobe_time));
    // The firmware's event count: twice TIM2 plus one when PB3 is low, up to a constant.
    const int64_t events = 2 * int64_t{capture.events} + (capture.divider_low ? 1 : 0);
    // Signed, because the source's edge numbers may include edges from before the timers started,
    // which makes the offset negative.
    const int64_t offset = events - static_cast<int64_t>(capture.f1_edge);
    if (k == 0) event_offset = offset;
    EXPECT_EQ(offset, event_offset) << "capture " << k;
    if (k > 0) parities.insert((capture.f1_edge - previous_edge) % 2);
    previous_edge = capture.f1_edge;
  }
  // Without both parities the divider would be caught in one state only, and the PB3 correction
  // would go untested.
  EXPECT_EQ(parities.size(), 2u) << "edges between strobes are odd and even";
  EXPECT_FALSE(noted("timer-input-too-fast"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ExactCaptures,
    ::testing::Values(CaptureCase{"OneMegahertzAtHsi16", false, {1e6, 0.0, 0.0}},
                      CaptureCase{"TenMegahertzAtHsi16", false, {10e6, 0.0, 0.0}},
                      CaptureCase{"OddFrequencyWithOffsetAndJitter", false, {12345.0, 2.5, 1e-9}},
                      CaptureCase{"ThreeMegahertzAt170", true, {3e6, 0.0, 0.0}},
                      CaptureCase{"FiftyMegahertzAt170WithJitter", true, {50e6, -1.5, 20e-12}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- arming

TEST_F(F1InputTest, OneStrobePerArmingAndNoneOnceTheArmLineFallsBeforeTheEdge) {
  start({1e6, 0.0, 0.0});
  capture_once();
  arm();
  run_for(3 * kMicrosecond);
  ASSERT_EQ(stage.synchroniser().strobes(), 2u);
  // Clears both capture flags, so a flag seen after the 50 us wait would prove a second strobe.
  read_capture();  // takes both captures
  run_for(50 * kMicrosecond);
  EXPECT_EQ(stage.synchroniser().strobes(), 2u) << "PA12 stayed high: no second strobe";
  EXPECT_FALSE(time_captured());
  EXPECT_FALSE(event_captured());

  disarm();
  stage.set_signal(F1Signal{1000.0, 0.0, 0.0});
  run_for(2 * kMillisecond);
  // Moves to the next edge itself, which leaves a full 1 ms before the following one. The 100 us
  // armed window therefore holds no edge, while the 3 ms after it hold several that must be
  // ignored.
  mcu.events().advance_to(*stage.source().time_of_edge(stage.source().edges_until(now()) + 1));
  arm();  // just after an edge of the 1 kHz input
  run_for(100 * kMicrosecond);
  disarm();  // long before the next
  run_for(3 * kMillisecond);
  EXPECT_EQ(stage.synchroniser().strobes(), 2u);
  arm();
  // One period of the 1 kHz input plus a margin, so the next edge is surely reached.
  run_for(kMillisecond + kMicrosecond);
  EXPECT_EQ(stage.synchroniser().strobes(), 3u) << "armed again after PA12 went low and high";
}

TEST_F(F1InputTest, PinThreeShowsTheDividerStateLatchedAtTheLastStrobe) {
  start({1e6, 0.0, 0.0});
  std::set<bool> seen;
  for (int k = 0; k < 8; ++k) {
    const Capture capture = capture_once();
    for (Picoseconds later : {333 * kNanosecond, 1500 * kNanosecond, 2700 * kNanosecond}) {
      // The waits add up to 333, 1833 and 4533 ns after the capture. At 1 MHz the divider toggles
      // several times in that span, so a PB3 that followed it would be found out.
      run_for(later);
      const bool pb3_low = !(GPIOB->IDR & (1u << kPb3));
      EXPECT_EQ(pb3_low, capture.divider_low) << "PB3 holds while PA0 goes on toggling";
    }
    const bool pa0 = GPIOA->IDR & (1u << kPa0);
    EXPECT_EQ(pa0, stage.divider_output().level_at(now())) << "PA0 reads the divider output";
    seen.insert(capture.divider_low);
    // Waits k + 1 further input periods, so the number of edges between captures is odd at times
    // and even at others, and both divider states turn up.
    run_for(static_cast<Picoseconds>(k) * 1000 * kNanosecond + 1 * kMicrosecond);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(F1InputTest, AStepWhileArmedMovesTheStrobeToTheNextEdgeAtTheNewRate) {
  start({1000.0, 0.0, 0.0});
  arm();
  const Picoseconds step = now() + 10 * kMicrosecond;
  // At 1 kHz the next edge could be almost 1 ms away. The strobe must move to the first edge after
  // the change, at most one new period of 1 us later.
  stage.plan_signal(step, F1Signal{1e6, 0.0, 0.0});
  run_for(20 * kMicrosecond);
  ASSERT_EQ(stage.synchroniser().strobes(), 1u);
  const Picoseconds strobe = *stage.synchroniser().last_strobe_time();
  EXPECT_GT(strobe, step);
  EXPECT_LE(strobe, step + kMicrosecond);
  EXPECT_EQ(read_capture().events, expected_events(strobe));
}

// ---------------------------------------------------------------- faults and limits

TEST_F(F1InputTest, DroppedEventStrobeGivesATimeCaptureWithoutAnEventCapture) {
  start({1e6, 0.0, 0.0});
  // Only the strobe to PA1 is suppressed; PB5 still gets its own, so TIM17 captures and TIM2 does
  // not. This lets the test tell the two paths apart.
  stage.set_drop_event_strobe(true);
  arm();
  run_for(2 * kMicrosecond);
  EXPECT_TRUE(time_captured());
  EXPECT_FALSE(event_captured());
  EXPECT_FALSE(GPIOA->IDR & (1u << kPa1));
  // Reading CCR1 also clears the time flag left by this half strobe, so the capture_once below
  // sees flags of its own strobe.
  const uint32_t ticks = TIM17->CCR1;
  EXPECT_EQ(ticks, expected_ticks(*stage.synchroniser().last_strobe_time()));
  disarm();

  stage.set_drop_event_strobe(false);
  const Capture capture = capture_once();
  EXPECT_EQ(capture.events, expected_events(capture.strobe_time));
}

struct SpeedCase {
  const char* name;
  bool at_170_mhz;
  double f1_hz;
  uint64_t every;  // 1 in `every` divider edges counted
  friend void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }
};

class InputSpeed : public F1InputTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(InputSpeed, AnInputAboveAThirdOfTheTimerClockIsNotedAndLosesEdges) {
  const SpeedCase& c = GetParam();
  if (c.at_170_mhz) run_at_170_mhz();
  // The divider halves the rate first. At 40 MHz its rises are 50 ns apart, while three clocks of
  // 16 MHz take 187.5 ns, so the next countable rise is the fourth, at 200 ns. At 50 MHz it is the
  // fifth, at 40 ns spacing. 10 MHz gives 200 ns and loses nothing.
  start({c.f1_hz, 0.0, 0.0});
  const uint32_t count_before = TIM2->CNT;
  const uint64_t edges_before = stage.divider_output().edges_until(now(), EdgeKind::Rising);
  const uint64_t hclk_before = mcu.rcc().hclk().edges_until(now());
  run_for(kMillisecond);
  // Unsigned subtraction stays right even if the 32-bit counter wraps in between.
  const uint32_t counted = TIM2->CNT - count_before;
  const uint64_t edges = stage.divider_output().edges_until(now(), EdgeKind::Rising) - edges_before;
  const uint64_t timer_clocks = mcu.rcc().hclk().edges_until(now()) - hclk_before;
  EXPECT_EQ(noted("timer-input-too-fast"), c.every > 1);
  // In 1 ms at 16 MHz there are 16000 timer clocks, so about 5333 counts at most; the extra one
  // allows for an edge at the border of the window.
  EXPECT_LE(counted, timer_clocks / 3 + 1) << "at most one edge per three timer clocks";
  if (c.every == 1) {
    EXPECT_EQ(counted, edges);
  } else {
    // The window may begin anywhere within a group of `every` edges, so the count can differ by
    // one.
    EXPECT_NEAR(static_cast<double>(counted), static_cast<double>(edges) / c.every, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, InputSpeed,
                         ::testing::Values(SpeedCase{"TenMegahertzAtHsi16", false, 10e6, 1},
                                           SpeedCase{"FortyMegahertzAtHsi16", false, 40e6, 4},
                                           SpeedCase{"FiftyMegahertzAtHsi16", false, 50e6, 5},
                                           SpeedCase{"FiftyMegahertzAt170", true, 50e6, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(F1InputTest, PaZeroReachesTimTwoOnlyInItsAlternateFunction) {
  start({1e6, 0.0, 0.0});
  set_pin(GPIOA, kPa0, kModeInput, kPullUp);
  // Read after the pin has left its alternate function, so the value must stand still although the
  // divider goes on toggling.
  const uint32_t held = TIM2->CNT;
  run_for(100 * kMicrosecond);
  EXPECT_EQ(TIM2->CNT, held) << "PA0 as a plain input";
  set_pin(GPIOA, kPa0, kModeAf, kPullUp, 1);
  const uint64_t from = stage.divider_output().edges_until(now(), EdgeKind::Rising);
  run_for(100 * kMicrosecond);
  const uint32_t counted = TIM2->CNT - held;
  EXPECT_EQ(counted, stage.divider_output().edges_until(now(), EdgeKind::Rising) - from);
}

// ---------------------------------------------------------------- the source

class JitteredClockTest : public ::testing::Test {
 protected:
  // seed comes before phase here, but restart takes them the other way round; both are plain
  // integers, so a swap would compile.
  static JitteredClock make(double hz, double jitter_s, uint64_t seed = 11, uint64_t phase = 0) {
    JitteredClock clock;
    clock.restart(Rate::from_hz(hz), jitter_s, phase, seed);
    return clock;
  }
  // edges_until agrees with time_of_edge around every edge from `first` to `last`.
  static void expect_consistent(const JitteredClock& clock, uint64_t first, uint64_t last) {
    // Counting includes an edge at its own instant and excludes it 1 ps earlier, which also proves
    // that edge times rise strictly. first must be at least 1, or n - 1 would wrap.
    for (uint64_t n = first; n <= last; ++n) {
      const Picoseconds t = *clock.time_of_edge(n);
      ASSERT_EQ(clock.edges_until(t), n) << "at edge " << n;
      ASSERT_EQ(clock.edges_until(t - 1), n - 1) << "before edge " << n;
    }
  }
};

TEST_F(JitteredClockTest, IdealEdgesAreExactForAPeriodOfNoWholePicoseconds) {
  const JitteredClock clock = make(3e6, 0.0);
  // A period is 333333.33 ps, so every third edge falls on a whole microsecond and the one after
  // it rounds up to 333334 ps. The largest k reaches edge 9000000000 after 3000 s, where a
  // rounding error added per edge would have become plain.
  for (uint64_t k : {1ull, 7ull, 1000000ull, 3000000000ull}) {
    EXPECT_EQ(*clock.time_of_edge(3 * k), k * kMicrosecond);
    EXPECT_EQ(*clock.time_of_edge(3 * k + 1), k * kMicrosecond + 333334) << "rounded up";
  }
  expect_consistent(clock, 1, 100);
}

TEST_F(JitteredClockTest, JitterIsKeyedByTheSeedAndTheEdgeIndexAlone) {
  const JitteredClock forward = make(10e6, 50e-12);
  const JitteredClock backward = make(10e6, 50e-12);
  const JitteredClock other_seed = make(10e6, 50e-12, 12);
  std::vector<Picoseconds> times;
  for (uint64_t n = 1; n <= 2000; ++n) times.push_back(*forward.time_of_edge(n));
  size_t differing = 0;
  // Asks in reverse order on a second clock, so jitter drawn from a running generator and not from
  // the edge index would give other times.
  for (uint64_t n = 2000; n >= 1; --n) {
    EXPECT_EQ(*backward.time_of_edge(n), times[n - 1]);
    EXPECT_EQ(backward.edges_until(times[n - 1]), n);
    if (*other_seed.time_of_edge(n) != times[n - 1]) ++differing;
  }
  // Times are whole picoseconds, so two seeds may agree on some edges by chance; most must still
  // differ.
  EXPECT_GT(differing, 1900u);
  expect_consistent(forward, 1, 2000);
}

TEST_F(JitteredClockTest, JitterHasTheGivenRmsAndStaysWithinAQuarterPeriod) {
  const double rms_s = 200e-12;
  const JitteredClock clock = make(1e6, rms_s);
  double sum = 0.0, squares = 0.0;
  const int count = 20000;
  for (uint64_t n = 1; n <= count; ++n) {
    const double ps = static_cast<double>(clock.jitter_ps(n));
    sum += ps;
    squares += ps * ps;
  }
  // The mean of 20000 values with 200 ps rms scatters by about 1.4 ps, so 5 ps leaves room. The
  // seed is fixed, which makes the result the same on each run.
  EXPECT_NEAR(sum / count, 0.0, 5.0);
  EXPECT_NEAR(std::sqrt(squares / count), rms_s * 1e12, 0.03 * rms_s * 1e12);

  const JitteredClock wild = make(1e6, 1e-6);  // rms a whole period: limited
  // A quarter of the 1 us period is 250000 ps. Two neighbouring edges can then approach to half a
  // period at the closest and cannot change places.
  for (uint64_t n = 1; n <= 1000; ++n) EXPECT_LE(std::abs(wild.jitter_ps(n)), 250000);
  expect_consistent(wild, 1, 1000);
}

struct StepCase {
  const char* name;
  double from_hz, to_hz, jitter_s;
};

TEST_F(JitteredClockTest, AStepTakesEffectAtItsTimeAndKeepsThePast) {
  const StepCase cases[] = {
      {"up", 1e6, 3e6, 0.0},
      {"down", 3e6, 1e6, 0.0},
      {"up ten-fold with large jitter", 1e6, 10e6, 200e-9},
      {"down with large jitter", 10e6, 1e6, 20e-9},
  };
  int held_back = 0;
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd 7777 ps stride puts the step at about 129 phases within one microsecond, among them
    // moments when an edge is overdue only because of its jitter.
    for (Picoseconds step = 10 * kMicrosecond; step < 11 * kMicrosecond; step += 7777) {
      JitteredClock clock = make(c.from_hz, c.jitter_s, 5, 123456789);
      const uint64_t before = clock.edges_until(step);
      const Picoseconds next = *clock.time_of_edge(before + 1);
      // Taking the jitter off gives the edge's ideal time. If that is not after the step while the
      // edge itself is, the edge is held back. This has to be worked out before set() changes the
      // rate and jitter.
      const bool due_before_step = next - clock.jitter_ps(before + 1) <= step;
      clock.set(step, Rate::from_hz(c.to_hz), c.jitter_s);
      ASSERT_EQ(clock.edges_until(step), before);
      ASSERT_GT(*clock.time_of_edge(before + 1), step);
      if (due_before_step) {
        EXPECT_EQ(*clock.time_of_edge(before + 1), next) << "an edge held back keeps its time";
        ++held_back;
      }
      expect_consistent(clock, before + 1, before + 200);
      // Well after the step the edges come at the new rate.
      const double span = static_cast<double>(*clock.time_of_edge(before + 200) -
                                              *clock.time_of_edge(before + 100));
      // Measured from the 100th edge on, clear of the step. A quarter period of jitter at either
      // end can shift the span by half a period, well inside the 2.5 periods allowed.
      EXPECT_NEAR(span, 100e12 / c.to_hz, 2.5e12 / c.to_hz);
    }
  }
  // Without jitter no edge can be held back, so this count depends on the two jittered cases; at
  // zero the check above would never have run.
  EXPECT_GT(held_back, 0) << "the sweep meets edges held back by their jitter";
}

TEST_F(JitteredClockTest, OffEndsTheEdgesAndOnResumesAfterIt) {
  JitteredClock clock = make(1e6, 0.0);
  // Edges at 1 to 5 us have passed and half a period has gone by towards the sixth. That half is
  // kept while the clock is off, so the sixth comes 0.5 us after it is switched on again.
  clock.set(5500 * kNanosecond, Rate(), 0.0);
  EXPECT_EQ(clock.edges_until(kSecond), 5u);
  EXPECT_FALSE(clock.time_of_edge(6).has_value());
  clock.set(20 * kMicrosecond, Rate::from_hz(1e6), 0.0);
  EXPECT_EQ(*clock.time_of_edge(6), 20 * kMicrosecond + 500 * kNanosecond)
      << "the phase held while off";
  expect_consistent(clock, 6, 50);
}

}  // namespace
}  // namespace sim
