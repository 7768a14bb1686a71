// Module tests of the timer and SysTick models, driven through their registers
// as the firmware drives them, with pin edges from a GPIO port and exact
// expectations derived from the clock's own edge times.
#include "timer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "g431_register.h"
#include "stable_claim.h"
#include "systick_timer.h"

namespace sim {
namespace {

constexpr uint32_t kCr1 = offsetof(TIM_TypeDef, CR1), kCr2 = offsetof(TIM_TypeDef, CR2),
                   kSmcr = offsetof(TIM_TypeDef, SMCR), kDier = offsetof(TIM_TypeDef, DIER),
                   kSr = offsetof(TIM_TypeDef, SR), kEgr = offsetof(TIM_TypeDef, EGR),
                   kCcmr1 = offsetof(TIM_TypeDef, CCMR1), kCcmr2 = offsetof(TIM_TypeDef, CCMR2),
                   kCcer = offsetof(TIM_TypeDef, CCER), kCnt = offsetof(TIM_TypeDef, CNT),
                   kPsc = offsetof(TIM_TypeDef, PSC), kArr = offsetof(TIM_TypeDef, ARR),
                   kCcr1 = offsetof(TIM_TypeDef, CCR1), kCcr2 = offsetof(TIM_TypeDef, CCR2),
                   kCcr3 = offsetof(TIM_TypeDef, CCR3), kCcr4 = offsetof(TIM_TypeDef, CCR4),
                   kRcr = offsetof(TIM_TypeDef, RCR), kBdtr = offsetof(TIM_TypeDef, BDTR),
                   kDtr2 = offsetof(TIM_TypeDef, DTR2), kEcr = offsetof(TIM_TypeDef, ECR),
                   kTisel = offsetof(TIM_TypeDef, TISEL), kAf1 = offsetof(TIM_TypeDef, AF1),
                   kOr1 = offsetof(TIM_TypeDef, OR1);
constexpr uint32_t kDcr = 0x3DC;  // DMA control register, not modelled
constexpr uint32_t kStCtrl = offsetof(SysTick_Type, CTRL), kStLoad = offsetof(SysTick_Type, LOAD),
                   kStVal = offsetof(SysTick_Type, VAL), kStCalib = offsetof(SysTick_Type, CALIB);

constexpr uint32_t kSmsExternalClock1 = 7u << TIM_SMCR_SMS_Pos;
// ORed with the mode above, this gives 0x57 in SMCR: trigger 5 in bits 4 to 6, mode 7 in bits 0 to
// 2. The fault table uses trigger 7 with the same mode, which the model refuses.
constexpr uint32_t kTsTi1fp1 = 5u << TIM_SMCR_TS_Pos;
// The shift binds tighter than the OR, so the value is 1 | (3 << 2) = 0xD: channel 1 is a capture
// of TI1, and its prescaler field 3 means one capture per 2^3 = 8 edges.
constexpr uint32_t kCcmr1Ic1Every8th = 1u | 3u << TIM_CCMR1_IC1PSC_Pos;

const TimerSpec kTim2{"TIM2", TIM2_IRQn, TIM2_IRQn};
const TimerSpec kTim4{"TIM4", TIM4_IRQn, TIM4_IRQn};
const TimerSpec kTim6{"TIM6", TIM6_DAC_IRQn, TIM6_DAC_IRQn};
const TimerSpec kTim8{"TIM8", 44, TIM8_CC_IRQn};
const TimerSpec kTim15{"TIM15", TIM1_BRK_TIM15_IRQn, TIM1_BRK_TIM15_IRQn};
const TimerSpec kTim17{"TIM17", TIM1_TRG_COM_TIM17_IRQn, TIM1_TRG_COM_TIM17_IRQn};

class TimerTest : public ::testing::Test {
 protected:
  // GoogleTest calls this after the fixture's constructors, so timers that are fixture members are
  // built before the clock has a rate. At 16 MHz an edge comes every 62500 ps, 16 per microsecond.
  // Tests wanting 170 MHz from the start set the rate again at time 0.
  void SetUp() override { clock.set_rate(0, Rate::from_hz_exact(16000000)); }
  // Turns each logged fault into a test failure, so an access the model ignored, say through a
  // wrong offset, cannot pass unnoticed behind assertions that still happen to hold.
  void TearDown() override {
    if (faults_expected) return;
    for (const HardwareRecord& f : log.faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }

  // Takes an absolute time in picoseconds; events due exactly at `t` have run when it returns. The
  // checks at `t - 1` and `t` rely on that.
  void at(Picoseconds t) { events.advance_to(t); }
  // Channel 1 captures TI1 taken from HSE / 32 (HSE32EN still to be set).
  void capture_hse32(Timer& tim17, uint32_t ccer = TIM_CCER_CC1E) {
    // The capture selection goes in before CC1E, because the model locks CC1S while the channel is
    // enabled and would log a fault instead.
    tim17.write(kCcmr1, 1, 4);
    tim17.write(kCcer, ccer, 4);
    tim17.write(kTisel, TIM17_TISEL_TI1SEL_HSE32, 4);
  }
  // The F2 set-up of TIM8: CC1 captures TI1 on its rising edge, channel 4 stays
  // a frozen compare at CCR4 = 0 (CC4IF marks every wrap), both interrupts on.
  static void start_f2(Timer& tim8) {
    // The counter is stopped first and started by the last write, so edges_now() taken right after
    // the call is the edge at which the count was 0.
    tim8.write(kCr1, 0, 4);
    tim8.write(kCcmr1, 1, 4);
    tim8.write(kCcer, TIM_CCER_CC1E, 4);
    tim8.write(kDier, TIM_DIER_CC1IE | TIM_DIER_CC4IE, 4);
    tim8.write(kCr1, TIM_CR1_CEN, 4);
  }
  void after(Picoseconds dt) { events.advance_to(events.now() + dt); }
  // Dereferences the result unchecked: ask only for an edge the clock will reach at its current
  // rate. A later rate change moves edges that are still to come, so call it again after
  // set_rate().
  Picoseconds edge_time(uint64_t edge) const { return *clock.time_of_edge(edge); }
  // Includes an edge falling exactly now: after at(edge_time(n)) it returns n, and 1 ps earlier n
  // - 1.
  uint64_t edges_now() const { return clock.edges_until(events.now()); }
  // Pending state lives in the interrupt controller, apart from the timer's flag. Clearing a flag
  // in SR does not take it back, so tests that look for a second interrupt clear it themselves.
  bool pending(int irq) const { return nvic.pending(kFirstIrqException + irq); }

  // The pin as the firmware sets it up: alternate function `af`.
  static void route(GpioPort& port, int pin, uint32_t af) {
    // MODER has two bits per pin and mode 2 is the alternate function. For pin 5 the shift is 10:
    // bits 10 and 11 are cleared, then 0x800 is set, leaving the other pins alone.
    const uint32_t moder = port.read(offsetof(GPIO_TypeDef, MODER), 4);
    port.write(offsetof(GPIO_TypeDef, MODER), (moder & ~(3u << 2 * pin)) | 2u << 2 * pin, 4);
    // AFR is two words of eight 4-bit fields. Pin 15 lands in the second word (offset + 4) at
    // shift 28, pin 5 in the first at shift 20.
    const uint32_t afr = offsetof(GPIO_TypeDef, AFR) + 4 * (pin / 8);
    const unsigned shift = 4 * (pin % 8);
    port.write(afr, (port.read(afr, 4) & ~(0xFu << shift)) | af << shift, 4);
  }
  void drive(GpioPort& port, int pin, bool high) {
    // The port is recognised by its address, and anything but gpioa gets port B's driver, so pass
    // only the fixture's own two ports.
    port.drive(&port == &gpioa ? driver_a : driver_b, pin, {DriveStrength::Strong, high});
  }
  // A full pulse on a pin, rising now, falling after `width`, then a pause.
  void pulse(GpioPort& port, int pin, Picoseconds width = 200 * kNanosecond) {
    // Takes twice `width` in all. The default 400 ns is 6.4 ticks at 16 MHz, so captures of
    // successive pulses hold different counts and can be told apart.
    drive(port, pin, true);
    after(width);
    drive(port, pin, false);
    after(width);
  }
  // The flag is clear 1 ps before `t` and set at `t`; cleared again afterwards.
  void expect_flag_rises_at(Timer& timer, uint32_t flag, Picoseconds t) {
    // Looking 1 ps on either side of the change pins the instant exactly. `t` must still lie
    // ahead, the flag must be clear on entry, and time is left at `t`, where callers go on reading
    // the counter or a capture.
    at(t - 1);
    EXPECT_EQ(timer.read(kSr, 4) & flag, 0u) << "1 ps before " << t;
    at(t);
    EXPECT_EQ(timer.read(kSr, 4) & flag, flag) << "at " << t;
    // SR bits are cleared by writing 0 and unaffected by writing 1, so the complement clears this
    // one flag and keeps the rest. The next call for the same flag depends on it.
    timer.write(kSr, ~flag, 4);
  }

  // The order of declaration matters: the context refers to the queue, log and interrupt
  // controller, the ports take the context, and the drivers are attached to finished ports.
  // Destruction runs the other way round.
  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  ClockSignal clock;
  GpioPort gpioa{context, 'A', 0, 0, 0};
  GpioPort gpiob{context, 'B', 0, 0, 0};
  int driver_a = gpioa.attach_driver();
  int driver_b = gpiob.attach_driver();
  bool faults_expected = false;
};

// TIM17 capturing PB5 (AF 10) as the F1 time base does.
class CaptureTest : public TimerTest {
 protected:
  // Channel 1 is tied to PB5 for alternate function 10 only. The connection alone passes no edges;
  // start() still has to switch the pin to that function.
  CaptureTest() { tim17.connect_pin(1, gpiob, 5, 10); }
  void start(uint32_t ccmr1 = 1, uint32_t dier = TIM_DIER_CC1IE) {
    route(gpiob, 5, 10);
    tim17.write(kCr1, 0, 4);
    tim17.write(kCcmr1, ccmr1, 4);
    tim17.write(kCcer, TIM_CCER_CC1E, 4);
    tim17.write(kDier, dier, 4);
    tim17.write(kCr1, TIM_CR1_CEN, 4);
    // Read at the same instant as the enabling write, so the count equals the edges since then.
    // That holds only from a count of 0 with no prescaler: start() does not write CNT or PSC, so
    // tests that start again call tim17.reset() first.
    start_edges = edges_now();
  }
  // Follows the 16-bit counter through its wrap: 65537 edges after the start it gives 1.
  uint32_t ticks_now() const { return static_cast<uint32_t>((edges_now() - start_edges) & 0xFFFF); }

  Timer tim17{context, kTim17, clock};
  uint64_t start_edges = 0;
};

// ---------------------------------------------------------------- update events

TEST_F(TimerTest, DelayPatternRaisesUpdateFlagEveryMicrosecond) {
  // At 170 MHz a period of ARR + 1 = 170 edges is exactly 1 us, though a single edge interval
  // (about 5882.35 ps) is no whole number of picoseconds.
  clock.set_rate(0, Rate::from_hz_exact(170000000));
  Timer tim4(context, kTim4, clock);
  at(1234567);  // between two clock edges
  tim4.write(kCr1, 0, 4);
  tim4.write(kArr, 169, 4);
  tim4.write(kCr1, TIM_CR1_CEN, 4);
  // Presetting 70 shortens the first period to 170 - 70 = 100 edges; from then on the counter
  // wraps every 170.
  tim4.write(kCnt, 70, 4);
  tim4.write(kSr, 0, 4);
  const uint64_t preset = edges_now();
  Picoseconds previous = 0;
  for (uint64_t n = 0; n < 4; ++n) {
    const Picoseconds t = edge_time(preset + 100 + 170 * n);
    at(t - 1);
    EXPECT_EQ(tim4.counter_now(), 169u);
    expect_flag_rises_at(tim4, TIM_SR_UIF, t);
    EXPECT_EQ(tim4.counter_now(), 0u);
    // Exact equality is possible because edges 170 apart have the same fraction of a picosecond,
    // so rounding affects both times alike.
    if (n > 0) EXPECT_EQ(t - previous, kMicrosecond);
    previous = t;
  }
  EXPECT_FALSE(pending(TIM4_IRQn));
}

TEST_F(TimerTest, UpdateInterruptIsPendedOnlyWhenEnabled) {
  for (const bool uie : {false, true}) {
    SCOPED_TRACE(uie ? "UIE set" : "UIE clear");
    // The controller outlives the timer built in each pass. Without the reset, the interrupt left
    // by the first pass would still be pending in the second.
    nvic.reset();
    Timer tim6(context, kTim6, clock);
    tim6.write(kArr, 99, 4);
    tim6.write(kDier, uie ? TIM_DIER_UIE : 0, 4);
    tim6.write(kCr1, TIM_CR1_CEN, 4);
    at(edge_time(edges_now() + 100));
    // The whole register can be compared, since a timer without channels has no compare flags to
    // set beside UIF.
    EXPECT_EQ(tim6.read(kSr, 4), TIM_SR_UIF);
    EXPECT_EQ(pending(TIM6_DAC_IRQn), uie);
    // The line follows flag and enable: enabling UIE with the flag set raises it.
    tim6.write(kDier, TIM_DIER_UIE, 4);
    EXPECT_TRUE(pending(TIM6_DAC_IRQn));
  }
}

TEST_F(TimerTest, PrescalerTakesEffectAtTheNextUpdate) {
  Timer tim6(context, kTim6, clock);
  at(10 * kMicrosecond);
  // The tick set-up: no UG, so the first period still runs on the reset prescaler.
  tim6.write(kCr1, 0, 4);
  tim6.write(kArr, 999, 4);
  tim6.write(kPsc, 15, 4);
  tim6.write(kDier, TIM_DIER_UIE, 4);
  tim6.write(kCr1, TIM_CR1_ARPE | TIM_CR1_CEN, 4);
  const uint64_t start = edges_now();
  expect_flag_rises_at(tim6, TIM_SR_UIF, edge_time(start + 1000));
  expect_flag_rises_at(tim6, TIM_SR_UIF, edge_time(start + 1000 + 16000));
  // Rewritten while running (a clock change): the running period keeps 16.
  after(100 * kMicrosecond);
  tim6.write(kPsc, 7, 4);
  // With the start as edge 0, updates come at 1000 (divider 1) and 17000 (divider 16). The write
  // falls 1600 edges into the next period, which still ends at 33000; only then does divider 8
  // apply, giving 41000.
  expect_flag_rises_at(tim6, TIM_SR_UIF, edge_time(start + 1000 + 2 * 16000));
  expect_flag_rises_at(tim6, TIM_SR_UIF, edge_time(start + 1000 + 2 * 16000 + 8000));
  EXPECT_EQ(tim6.read(kPsc, 4), 7u);
}

TEST_F(TimerTest, AutoReloadIsImmediateOrPreloadedByArpe) {
  struct Case {
    const char* what;
    bool arpe;
    uint32_t new_arr;
    std::vector<uint64_t> updates;  // clock edges after the start
  };
  // Every case writes ARR at count 300 of a 1000-edge period. Immediate 499 ends that period at
  // 500, then repeats every 500. Preloaded values wait for edge 1000, so 499 gives 1500 and 200
  // gives 1201. Immediate 200 is already passed, so the first update needs the roll-over at 65536
  // plus 201 edges.
  const Case cases[] = {
      {"immediate, above the count", false, 499, {500, 1000}},
      {"preloaded, above the count", true, 499, {1000, 1500}},
      // Below the count: the counter runs on to 0xFFFF and rolls over without
      // an update, then wraps at the new value.
      {"immediate, below the count", false, 200, {65536 + 201, 65536 + 402}},
      {"preloaded, below the count", true, 200, {1000, 1201}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Timer tim4(context, kTim4, clock);
    const uint32_t arpe = c.arpe ? TIM_CR1_ARPE : 0;
    tim4.write(kArr, 999, 4);
    tim4.write(kCr1, arpe | TIM_CR1_CEN, 4);
    const uint64_t start = edges_now();
    at(edge_time(start + 300));
    tim4.write(kArr, c.new_arr, 4);
    for (uint64_t update : c.updates)
      expect_flag_rises_at(tim4, TIM_SR_UIF, edge_time(start + update));
  }
}

TEST_F(TimerTest, UpdateGenerationFollowsUrsAndUdis) {
  struct Case {
    const char* what;
    uint32_t cr1;
    bool flag_on_ug;
    uint64_t first_wrap;  // edges after UG: PSC 3 loaded by UG, or still 0
    bool flag_on_wrap;
  };
  // UG clears the counter in all three cases, but with UDIS it neither sets the flag nor loads the
  // prescaler. The wrap then comes after 1000 edges at divider 1, instead of 4 * 1000 = 4000, and
  // also without a flag.
  const Case cases[] = {
      {"URS clear", 0, true, 4000, true},
      {"URS set: no flag from UG", TIM_CR1_URS, false, 4000, true},
      {"UDIS set: no update event at all", TIM_CR1_UDIS, false, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Timer tim6(context, kTim6, clock);
    tim6.write(kArr, 999, 4);
    tim6.write(kPsc, 3, 4);
    tim6.write(kCr1, c.cr1 | TIM_CR1_CEN, 4);
    // 5 us is 80 edges, so the counter is visibly off 0 before UG clears it.
    after(5 * kMicrosecond);
    EXPECT_NE(tim6.counter_now(), 0u);
    tim6.write(kEgr, TIM_EGR_UG, 4);
    const uint64_t ug = edges_now();
    EXPECT_EQ(tim6.counter_now(), 0u);
    EXPECT_EQ(tim6.read(kSr, 4), c.flag_on_ug ? TIM_SR_UIF : 0u);
    // Drops the flag UG may have set, so the one read at the wrap can only come from the wrap.
    tim6.write(kSr, 0, 4);
    at(edge_time(ug + c.first_wrap) - 1);
    EXPECT_EQ(tim6.counter_now(), 999u);
    at(edge_time(ug + c.first_wrap));
    EXPECT_EQ(tim6.counter_now(), 0u);
    EXPECT_EQ(tim6.read(kSr, 4), c.flag_on_wrap ? TIM_SR_UIF : 0u);
  }
}

TEST_F(TimerTest, CountStaysExactAcrossAClockRateChange) {
  Timer tim2(context, kTim2, clock);
  Timer tim6(context, kTim6, clock);
  Timer divided(context, kTim2, clock);
  tim2.write(kCr1, TIM_CR1_CEN, 4);
  tim6.write(kArr, 999, 4);
  tim6.write(kDier, TIM_DIER_UIE, 4);
  tim6.write(kCr1, TIM_CR1_CEN, 4);
  divided.write(kPsc, 9, 4);
  // UG loads the divider of 10 at once; without it the first period would run undivided, as the
  // counter would use the new prescaler only after an update.
  divided.write(kEgr, TIM_EGR_UG, 4);
  divided.write(kCr1, TIM_CR1_CEN, 4);
  at(30 * kMicrosecond + 7);  // 480 edges at 16 MHz, mid-way through the period of 1000
  // 520 of the 1000 edges remain. At 170 MHz they take about 3.06 us, so the update moves from
  // 62.5 us to about 33.06 us.
  clock.set_rate(events.now(), Rate::from_hz_exact(170000000));
  // The update predicted at 62.5 us moves to the 1000th edge of the new rate;
  // its interrupt comes then without any register access.
  at(edge_time(1000) - 1);
  EXPECT_FALSE(pending(TIM6_DAC_IRQn));
  at(edge_time(1000));
  EXPECT_TRUE(pending(TIM6_DAC_IRQn));
  for (const Picoseconds t :
       {Picoseconds{34 * kMicrosecond}, 34 * kMicrosecond + 12345, 3 * kMillisecond + 777}) {
    at(t);
    // The timers were all enabled at time 0, so their counts can be compared with the clock's
    // total directly. The 32-bit counter does not wrap within the 3 ms covered.
    EXPECT_EQ(tim2.counter_now(), clock.edges_until(t));
    EXPECT_EQ(divided.counter_now(), clock.edges_until(t) / 10);
  }
  // Writing the counter keeps the prescaler's position: 7 of 10 edges are done.
  const uint64_t write_edge = edges_now() / 10 * 10 + 17;
  // The edge chosen is 7 past a multiple of ten and still ahead of now. Three more edges complete
  // the ten, so the count steps at + 3; had the write restarted the prescaler, it would step only
  // at + 10.
  at(edge_time(write_edge));
  divided.write(kCnt, 500, 4);
  at(edge_time(write_edge + 3) - 1);
  EXPECT_EQ(divided.counter_now(), 500u);
  at(edge_time(write_edge + 3));
  EXPECT_EQ(divided.counter_now(), 501u);
}

// ---------------------------------------------------------------- compare

TEST_F(TimerTest, FrozenCompareMarksEveryWrapAndItsValue) {
  Timer tim8(context, kTim8, clock);
  tim8.write(kCcr3, 1000, 4);  // channel 3 compares at 1000, without interrupt
  start_f2(tim8);
  const uint64_t start = edges_now();
  expect_flag_rises_at(tim8, TIM_SR_CC3IF, edge_time(start + 1000));
  // CC3IF is set but its interrupt is not enabled. The check also shows that starting at 0 is no
  // match for CCR4 = 0, since CC4IE is on and would have pended; only the return to 0 counts.
  EXPECT_FALSE(pending(TIM8_CC_IRQn));
  for (uint64_t wrap = 1; wrap <= 2; ++wrap) {
    expect_flag_rises_at(tim8, TIM_SR_CC4IF, edge_time(start + 65536 * wrap));
    EXPECT_TRUE(pending(TIM8_CC_IRQn));
    EXPECT_FALSE(pending(44)) << "the update interrupt is not enabled";
    // Clearing CC4IF in SR left the interrupt pending, so it is taken down here; otherwise the
    // second wrap's check would pass on the first one's interrupt.
    nvic.clear_pending(kFirstIrqException + TIM8_CC_IRQn);
    expect_flag_rises_at(tim8, TIM_SR_CC3IF, edge_time(start + 65536 * wrap + 1000));
  }
}

// The F2 pattern on TIM8: PA15 captured in alternate function 2; while the
// handler holds CC1IE clear until the next wrap, edges set CC1IF (and CC1OF
// from the second on) without an interrupt; setting CC1IE at the wrap takes
// them as one edge, with the time of the last.
TEST_F(TimerTest, Tim8TakesEdgesHeldBackUntilTheWrapAsOne) {
  Timer tim8(context, kTim8, clock);
  tim8.connect_pin(1, gpioa, 15, 2);
  route(gpioa, 15, 2);
  start_f2(tim8);
  const uint64_t start = edges_now();
  auto ticks = [&] { return static_cast<uint32_t>((edges_now() - start) & 0xFFFF); };
  const uint32_t cc1 = kFirstIrqException + TIM8_CC_IRQn;

  pulse(gpioa, 15);
  EXPECT_TRUE(pending(TIM8_CC_IRQn)) << "an edge with CC1IE set";
  nvic.clear_pending(cc1);
  // Read for its side effect: it clears CC1IF, as the handler's read would, so the first of the
  // following edges is no overcapture.
  tim8.read(kCcr1, 4);
  tim8.write(kDier, TIM_DIER_CC4IE, 4);  // as the handler: no edge before the wrap

  uint32_t last = 0;
  for (int edge = 0; edge < 3; ++edge) {
    // Noted before the pulse because the capture happens on its rising edge, at this very instant;
    // afterwards the counter has moved on by 400 ns.
    last = ticks();
    pulse(gpioa, 15);
  }
  EXPECT_FALSE(pending(TIM8_CC_IRQn)) << "held-back edges pend nothing";
  EXPECT_EQ(tim8.read(kSr, 4) & (TIM_SR_CC1IF | TIM_SR_CC1OF), TIM_SR_CC1IF | TIM_SR_CC1OF);

  at(edge_time(start + 65536));
  EXPECT_TRUE(pending(TIM8_CC_IRQn)) << "the wrap";
  nvic.clear_pending(cc1);
  // The wrap's own flag has to go before CC1IE is set, so that the interrupt checked next can come
  // only from the capture still waiting in CC1IF.
  tim8.write(kSr, ~TIM_SR_CC4IF, 4);
  tim8.write(kDier, TIM_DIER_CC1IE | TIM_DIER_CC4IE, 4);
  EXPECT_TRUE(pending(TIM8_CC_IRQn)) << "re-enabling takes the held edge";
  EXPECT_EQ(tim8.read(kCcr1, 4), last) << "with the time of the last of them";
  EXPECT_EQ(tim8.read(kSr, 4) & TIM_SR_CC1IF, 0u);
}

// ---------------------------------------------------------------- status register

TEST_F(CaptureTest, StatusFlagsClearOnlyWhereZeroIsWritten) {
  start(1, 0);
  // UG is a quick way to set UIF without waiting for a wrap. It also zeroes the counter, so
  // ticks_now() no longer applies in this test.
  tim17.write(kEgr, TIM_EGR_UG, 4);  // UIF set
  after(kMicrosecond);
  drive(gpiob, 5, true);  // capture: CC1IF set
  tim17.write(kSr, ~TIM_SR_UIF, 4);
  EXPECT_EQ(tim17.read(kSr, 4), TIM_SR_CC1IF) << "writing ~UIF clears UIF alone";

  // The same clear as a read-modify-write, with a capture between read and write.
  drive(gpiob, 5, false);
  tim17.read(kCcr1, 4);
  tim17.write(kEgr, TIM_EGR_UG, 4);
  const uint32_t seen = tim17.read(kSr, 4);
  ASSERT_EQ(seen, TIM_SR_UIF);
  after(kMicrosecond);
  drive(gpiob, 5, true);  // the capture lands here
  // `seen` holds only UIF, so the value written is 0. That puts a zero on CC1IF too, which was set
  // after the read, whereas writing ~UIF would have kept it.
  tim17.write(kSr, seen & ~TIM_SR_UIF, 4);
  EXPECT_EQ(tim17.read(kSr, 4), 0u) << "the racing capture's flag is lost";
}

// ---------------------------------------------------------------- input capture

TEST_F(CaptureTest, CaptureLatchesTheCountOnlyThroughTheAlternateFunction) {
  struct Case {
    const char* what;
    uint32_t af;  // 0xFF: pin left an input
    bool captures;
  };
  const Case cases[] = {
      {"alternate function 10", 10, true},
      {"another alternate function", 1, false},
      {"plain input", 0xFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvic.reset();
    // Brings count and CCR1 back to 0, which start() relies on and which the cases without a
    // capture expect to read.
    tim17.reset();
    start();
    if (c.af == 0xFF) {
      gpiob.write(offsetof(GPIO_TypeDef, MODER), 0, 4);
    } else {
      route(gpiob, 5, c.af);
    }
    after(123456789);  // about 1975 ticks, between two clock edges
    const uint32_t expected = ticks_now();
    drive(gpiob, 5, true);
    after(kMicrosecond);
    drive(gpiob, 5, false);
    // SR is read before CCR1, because reading CCR1 clears CC1IF and would hide the capture.
    EXPECT_EQ(tim17.read(kSr, 4) & TIM_SR_CC1IF, c.captures ? TIM_SR_CC1IF : 0u);
    EXPECT_EQ(pending(TIM1_TRG_COM_TIM17_IRQn), c.captures);
    EXPECT_EQ(tim17.read(kCcr1, 4), c.captures ? expected : 0u);
  }
}

TEST_F(CaptureTest, CaptureCountsTheClockEdgeAtTheStrobeInstant) {
  start();
  for (const Picoseconds offset : {Picoseconds{0}, Picoseconds{1}}) {
    const uint64_t edge = edges_now() + 1000;
    at(edge_time(edge) - offset);
    drive(gpiob, 5, true);
    // The offset serves as picoseconds and as ticks: on the edge the capture includes it, 1 ps
    // earlier it holds exactly one count less.
    EXPECT_EQ(tim17.read(kCcr1, 4), (edge - start_edges - offset) & 0xFFFF)
        << offset << " ps early";
    after(kMicrosecond);
    drive(gpiob, 5, false);
  }
}

TEST_F(CaptureTest, CaptureAtTheWrapSeesZeroAndTheUpdateFlag) {
  start();
  at(edge_time(start_edges + 65536) - 1);
  drive(gpiob, 5, true);
  EXPECT_EQ(tim17.read(kCcr1, 4), 0xFFFFu);
  EXPECT_EQ(tim17.read(kSr, 4) & TIM_SR_UIF, 0u);
  // The pin is low for a single picosecond, just enough to give a new rising edge at the wrap,
  // where the capture must see the counter already at 0 and UIF already set.
  drive(gpiob, 5, false);
  at(edge_time(start_edges + 65536));
  drive(gpiob, 5, true);
  EXPECT_EQ(tim17.read(kCcr1, 4), 0u);
  EXPECT_EQ(tim17.read(kSr, 4) & TIM_SR_UIF, TIM_SR_UIF);
}

TEST_F(CaptureTest, InputPrescalerCapturesEveryNthEdge) {
  for (const uint32_t ratio_bits : {0u, 1u, 2u, 3u}) {
    const uint64_t ratio = 1u << ratio_bits;
    SCOPED_TRACE(ratio);
    tim17.reset();
    start(1 | ratio_bits << TIM_CCMR1_IC1PSC_Pos);
    // Seventeen edges cover two full rounds of the largest ratio: with 8, only edges 8 and 16
    // capture, and 17 shows that the count starts over.
    for (uint64_t edge = 1; edge <= 17; ++edge) {
      const uint32_t expected = ticks_now();
      pulse(gpiob, 5);
      const bool captured = tim17.read(kSr, 4) & TIM_SR_CC1IF;
      EXPECT_EQ(captured, edge % ratio == 0) << "edge " << edge;
      // Besides checking the value, the read clears CC1IF, so the next pass sees only its own
      // capture.
      if (captured) EXPECT_EQ(tim17.read(kCcr1, 4), expected);
    }
  }
}

TEST_F(CaptureTest, InputPrescalerRestartsWhenTheChannelIsEnabled) {
  start(kCcmr1Ic1Every8th);
  for (int edge = 0; edge < 3; ++edge) pulse(gpiob, 5);
  tim17.write(kCcer, 0, 4);
  tim17.write(kCcer, TIM_CCER_CC1E, 4);
  // Had the first 3 edges been kept, the fifth of these 7 would complete eight and capture. The
  // channel must instead wait for the eighth edge after being enabled again.
  for (int edge = 0; edge < 7; ++edge) pulse(gpiob, 5);
  EXPECT_EQ(tim17.read(kSr, 4) & TIM_SR_CC1IF, 0u) << "5 edges before re-enabling are forgotten";
  pulse(gpiob, 5);
  EXPECT_EQ(tim17.read(kSr, 4) & TIM_SR_CC1IF, TIM_SR_CC1IF);
}

TEST_F(CaptureTest, SecondCaptureBeforeReadingSetsOvercapture) {
  start();
  pulse(gpiob, 5);
  EXPECT_EQ(tim17.read(kSr, 4), TIM_SR_CC1IF);
  const uint32_t second = ticks_now();
  pulse(gpiob, 5);
  EXPECT_EQ(tim17.read(kSr, 4), TIM_SR_CC1IF | TIM_SR_CC1OF);
  EXPECT_EQ(tim17.read(kCcr1, 4), second) << "the register holds the newer capture";
  EXPECT_EQ(tim17.read(kSr, 4), TIM_SR_CC1OF) << "reading CCR1 clears CC1IF, not CC1OF";
  tim17.write(kSr, ~TIM_SR_CC1OF, 4);
  EXPECT_EQ(tim17.read(kSr, 4), 0u);
}

TEST_F(TimerTest, Hse32CapturesSpanExactly256ReferencePeriods) {
  // With the phase offset the two clocks' edges do not simply start together, so captures depend
  // on the real edge times of both.
  ClockSignal hse(kPhasePerCycle / 3);  // a third of a cycle ahead of the timer clock
  hse.set_rate(0, Rate::from_hz_exact(10000000));
  Timer tim17(context, kTim17, clock);
  tim17.connect_hse32(hse);
  at(5 * kMicrosecond + 333);
  // The reference test's set-up.
  tim17.write(kCr1, 0, 4);
  tim17.write(kDier, 0, 4);
  tim17.write(kCcmr1, kCcmr1Ic1Every8th, 4);
  tim17.write(kCcer, TIM_CCER_CC1E, 4);
  tim17.write(kTisel, TIM17_TISEL_TI1SEL_HSE32, 4);
  tim17.write(kOr1, TIM17_OR1_HSE32EN, 4);
  tim17.write(kCnt, 0, 4);
  tim17.write(kArr, 0xFFFF, 4);
  tim17.write(kCr1, TIM_CR1_CEN, 4);
  // Time has not moved since HSE32EN was written, so this is also the edge count at which the
  // divide-by-32 began.
  const uint64_t divider_start = hse.edges_until(events.now());
  const uint64_t start = edges_now();

  std::vector<uint32_t> captures;
  for (uint64_t k = 1; k <= 3; ++k) {
    // A capture needs 32 HSE edges for the divider times 8 for the input prescaler, 256 in all. At
    // 10 MHz that is 25.6 us, or 409.6 timer ticks, so neighbouring captures differ by 409 or 410.
    const Picoseconds t = *hse.time_of_edge(divider_start + 256 * k);
    expect_flag_rises_at(tim17, TIM_SR_CC1IF, t);
    captures.push_back(tim17.read(kCcr1, 4));
    EXPECT_EQ(captures.back(), (clock.edges_until(t) - start) & 0xFFFF);
  }
  for (size_t i = 1; i < captures.size(); ++i) {
    // The 16-bit mask keeps the difference right when the counter wraps between two captures: 100
    // - 65226 gives 410.
    const uint32_t d = (captures[i] - captures[i - 1]) & 0xFFFF;
    EXPECT_TRUE(d == 409 || d == 410) << d;
  }

  // A stopped reference gives no capture; when it runs again, at another
  // rate, the divider goes on from where it stopped.
  hse.set_rate(events.now(), Rate());
  after(10 * kMillisecond);
  EXPECT_EQ(tim17.read(kSr, 4) & TIM_SR_CC1IF, 0u);
  hse.set_rate(events.now(), Rate::from_hz_exact(8000000));
  expect_flag_rises_at(tim17, TIM_SR_CC1IF, *hse.time_of_edge(divider_start + 256 * 4));
}

TEST_F(TimerTest, Hse32EdgesFollowTheChannelPolarity) {
  struct Case {
    const char* what;
    uint32_t polarity;
    uint64_t first, second;  // HSE edges after the divider starts
  };
  // The divided signal falls at 16 and 48 HSE edges after its start and rises at 32 and 64. Both
  // edges together therefore give 16 and 32.
  const Case cases[] = {
      {"rising", 0, 32, 64},
      {"falling", TIM_CCER_CC1P, 16, 48},
      {"both", TIM_CCER_CC1P | 1u << 3, 16, 32},
  };
  ClockSignal hse;
  hse.set_rate(0, Rate::from_hz_exact(10000000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Timer tim17(context, kTim17, clock);
    tim17.connect_hse32(hse);
    capture_hse32(tim17, TIM_CCER_CC1E | c.polarity);
    tim17.write(kOr1, TIM17_OR1_HSE32EN, 4);
    const uint64_t divider_start = hse.edges_until(events.now());
    expect_flag_rises_at(tim17, TIM_SR_CC1IF, *hse.time_of_edge(divider_start + c.first));
    expect_flag_rises_at(tim17, TIM_SR_CC1IF, *hse.time_of_edge(divider_start + c.second));
  }
}

// TISEL: TI1 from its pin (0) or, on TIM17 with OR1.HSE32EN, from HSE / 32 (3).
// Any other input, HSE / 32 on a timer without it, or another channel's
// selection is a feature the model does not have.
TEST_F(TimerTest, TiselTakesThePinOrHse32AndRefusesOtherInputs) {
  struct Case {
    const char* what;
    const TimerSpec& spec;
    uint32_t tisel;
    bool refused;
    bool pin_captures, hse_captures;  // of TIM17 (TIM2: the pin only)
  };
  const Case cases[] = {
      {"TIM17 TI1 from its pin", kTim17, 0, false, true, false},
      {"TIM17 TI1 from HSE / 32", kTim17, TIM17_TISEL_TI1SEL_HSE32, false, false, true},
      {"TIM17 TI1 from COMP5", kTim17, 1, true},
      {"TIM17 TI1 from MCO", kTim17, 2, true},
      {"TIM17 TI1 from LSI", kTim17, 6, true},
      {"TIM2 TI1 from its pin", kTim2, 0, false, true},
      {"TIM2 TI1 from HSE / 32", kTim2, TIM17_TISEL_TI1SEL_HSE32, true},
      {"TIM2 TI2 from a comparator", kTim2, 1u << 8, true},
  };
  faults_expected = true;
  ClockSignal hse;
  hse.set_rate(0, Rate::from_hz_exact(10000000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    Timer timer(context, c.spec, clock);
    const bool tim17 = &c.spec == &kTim17;
    GpioPort& port = tim17 ? gpiob : gpioa;
    const int pin = tim17 ? 5 : 0;
    const uint32_t af = tim17 ? 10 : 1;
    timer.connect_pin(1, port, pin, af);
    route(port, pin, af);
    if (tim17) {
      timer.connect_hse32(hse);
      timer.write(kOr1, TIM17_OR1_HSE32EN, 4);  // HSE / 32 starts: its first edge in 3.2 us
    }
    timer.write(kCcmr1, 1, 4);
    timer.write(kCcer, TIM_CCER_CC1E, 4);
    timer.write(kCr1, TIM_CR1_CEN, 4);
    ASSERT_TRUE(log.faults().empty());
    timer.write(kTisel, c.tisel, 4);
    if (c.refused) {
      ASSERT_EQ(log.faults().size(), 1u);
      EXPECT_EQ(log.faults()[0].code, "unmodelled-feature");
      continue;
    }
    EXPECT_TRUE(log.faults().empty());
    pulse(port, pin);
    EXPECT_EQ(timer.read(kSr, 4) & TIM_SR_CC1IF, c.pin_captures ? TIM_SR_CC1IF : 0u) << "pin";
    timer.write(kSr, 0, 4);
    after(10 * kMicrosecond);
    EXPECT_EQ(timer.read(kSr, 4) & TIM_SR_CC1IF, c.hse_captures ? TIM_SR_CC1IF : 0u) << "HSE";
  }
}

TEST_F(TimerTest, WriteAtTheInstantOfADueCaptureDoesNotLoseIt) {
  ClockSignal hse;
  hse.set_rate(0, Rate::from_hz_exact(10000000));
  Timer tim17(context, kTim17, clock);
  tim17.connect_hse32(hse);
  capture_hse32(tim17);
  const Picoseconds first = *hse.time_of_edge(hse.edges_until(events.now()) + 32);
  // Runs at the capture's instant, before the timer's own event for it.
  ScheduledEvent clear_flags(events, [&] { tim17.write(kSr, ~TIM_SR_UIF, 4); });
  clear_flags.schedule(first);
  tim17.write(kOr1, TIM17_OR1_HSE32EN, 4);
  tim17.write(kCr1, TIM_CR1_CEN, 4);
  at(first);
  EXPECT_EQ(tim17.read(kSr, 4), TIM_SR_CC1IF);
  tim17.read(kCcr1, 4);
  expect_flag_rises_at(tim17, TIM_SR_CC1IF, *hse.time_of_edge(hse.edges_until(first) + 32));
}

TEST_F(TimerTest, ResetRestoresResetValuesAndCancelsEvents) {
  ClockSignal hse;
  hse.set_rate(0, Rate::from_hz_exact(10000000));
  Timer tim17(context, kTim17, clock);
  tim17.connect_hse32(hse);
  capture_hse32(tim17);
  tim17.write(kOr1, TIM17_OR1_HSE32EN, 4);
  tim17.write(kArr, 100, 4);
  tim17.write(kCr1, TIM_CR1_CEN, 4);
  // Long enough for both sources: 320 ticks give three wraps of 101, and 200 HSE edges give six
  // divider periods. Timer and reference are thus busy when the reset comes.
  after(20 * kMicrosecond);
  ASSERT_NE(tim17.read(kSr, 4), 0u);
  tim17.reset();
  // Many more wraps and captures would fall into these 10 ms; status still reading 0 afterwards
  // shows that nothing scheduled before the reset has fired.
  after(10 * kMillisecond);
  EXPECT_FALSE(tim17.running());
  for (const auto& [offset, value] : std::vector<std::pair<uint32_t, uint32_t>>{
           {kCr1, 0}, {kSr, 0}, {kCnt, 0}, {kArr, 0xFFFF}, {kTisel, 0}, {kOr1, 0}, {kCcr1, 0}}) {
    EXPECT_EQ(tim17.read(offset, 4), value) << "offset " << offset;
  }
}

// Each timer as the chip has it: the counter's width (ARR after reset, what
// ARR and the counter keep of a wider value) and the registers it has. The
// SVD gives TIM15 TIM5's block; TIM15 has two channels, RCR, BDTR and DTR2.
TEST_F(TimerTest, EachTimerHasItsCounterWidthAndItsRegisters) {
  struct Case {
    const TimerSpec& spec;
    uint32_t full;  // ARR after reset: the counter's range
    int af1;        // AF1 after reset (the break input enabled on TIM8 and TIM17), -1: none
    std::vector<uint32_t> present, absent;
  };
  const Case cases[] = {
      {kTim2, 0xFFFFFFFFu, 0, {kSmcr, kCcmr2, kCcr4, kEcr, kTisel}, {kRcr, kBdtr, kDtr2, kOr1}},
      {kTim4, 0xFFFFu, 0, {kSmcr, kCcmr2, kCcr4, kTisel}, {kRcr, kBdtr, kOr1}},
      {kTim6, 0xFFFFu, -1, {kCr2, kDier, kPsc}, {kSmcr, kCcmr1, kCcer, kCcr1, kTisel, kAf1}},
      {kTim8, 0xFFFFu, 1, {kSmcr, kRcr, kCcr4, kBdtr, kDtr2, kEcr}, {kOr1}},
      {kTim15,
       0xFFFFu,
       0,
       {kSmcr, kCcr2, kRcr, kBdtr, kDtr2, kTisel},
       {kCcmr2, kCcr3, kCcr4, kEcr, kOr1}},
      {kTim17, 0xFFFFu, 1, {kCcr1, kRcr, kBdtr, kDtr2, kTisel, kOr1}, {kSmcr, kCcmr2, kCcr2, kEcr}},
  };
  faults_expected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.name);
    log.clear();
    Timer timer(context, c.spec, clock);
    EXPECT_EQ(timer.read(kArr, 4), c.full);
    if (c.af1 >= 0) EXPECT_EQ(timer.read(kAf1, 4), static_cast<uint32_t>(c.af1));
    timer.write(kArr, 0x12345678u, 4);
    EXPECT_EQ(timer.read(kArr, 4), 0x12345678u & c.full);
    // From the top of the 16-bit range, one edge: a wrap, or on to 0x10000.
    timer.write(kArr, c.full, 4);
    timer.write(kCnt, 0xFFFF, 4);
    timer.write(kCr1, TIM_CR1_CEN, 4);
    at(edge_time(edges_now() + 1));
    EXPECT_EQ(timer.counter_now(), (0x10000u & c.full));
    EXPECT_EQ(timer.read(kSr, 4) & TIM_SR_UIF, c.full == 0xFFFFu ? TIM_SR_UIF : 0u);
    for (const uint32_t offset : c.present) {
      timer.read(offset, 4);
      timer.write(offset, 0, 4);
    }
    EXPECT_TRUE(log.faults().empty()) << log.faults().front().detail;
    for (const uint32_t offset : c.absent) {
      log.clear();
      timer.read(offset, 4);
      ASSERT_EQ(log.faults().size(), 1u) << "offset " << offset;
      EXPECT_EQ(log.faults()[0].code, "unmodelled-register");
    }
  }
}

TEST_F(TimerTest, PowerOnCountsAfreshWhateverTheResetOrder) {
  for (const bool timers_first : {true, false}) {
    SCOPED_TRACE(timers_first ? "timers reset before the clock restarts" : "clock first");
    Timer tim6(context, kTim6, clock);
    SysTickTimer systick(context, clock);
    tim6.write(kCr1, TIM_CR1_CEN, 4);
    systick.write(kStCtrl, SysTick_CTRL_ENABLE, 4);
    after(kMillisecond);
    clock.set_rate(events.now(), Rate::from_hz_exact(170000000));  // on the PLL
    after(kMillisecond);
    // Power-on: time and the clock tree start again from 0.
    events.clear();
    const auto reset_models = [&] {
      tim6.reset();
      systick.reset();
    };
    // Reset before the restart, the models see the clock's edge count drop from its old value to 0
    // afterwards; reset after it, they start from 0. Both orders must give the same counts.
    if (timers_first) reset_models();
    clock.restart(0, Rate::from_hz_exact(16000000));
    if (!timers_first) reset_models();
    tim6.write(kArr, 99, 4);
    tim6.write(kCr1, TIM_CR1_CEN, 4);
    // The first edge loads 99 and 99 more count it down, so SysTick reaches 0 at edge 100,
    // together with the timer's update.
    systick.write(kStLoad, 99, 4);
    systick.write(kStCtrl, SysTick_CTRL_CLKSOURCE | SysTick_CTRL_ENABLE, 4);
    expect_flag_rises_at(tim6, TIM_SR_UIF, edge_time(100));
    EXPECT_NE(systick.read(kStCtrl, 4) & SysTick_CTRL_COUNTFLAG, 0u);
  }
}

TEST_F(TimerTest, ARestartedClockDoesNotFreezeARunningCounter) {
  Timer tim6(context, kTim6, clock);
  SysTickTimer systick(context, clock);
  tim6.write(kArr, 99, 4);
  tim6.write(kCr1, TIM_CR1_CEN, 4);
  systick.write(kStLoad, 99, 4);
  systick.write(kStCtrl, SysTick_CTRL_CLKSOURCE | SysTick_CTRL_ENABLE, 4);
  at(kMillisecond + 5);
  // Both flags are dropped here, SysTick's by the read below, so those checked at the end must
  // come from after the restart.
  tim6.write(kSr, 0, 4);
  systick.read(kStCtrl, 4);
  // The edge count starts again from 0; both go on within one period.
  clock.restart(events.now(), Rate::from_hz_exact(16000000));
  // 62500 ps is one edge at 16 MHz. 101 edges exceed the full period of 100, so both counters must
  // pass their end whatever count they had; one still waiting for the old edge number, about
  // 16000, would not.
  at(events.now() + 101 * 62500);
  EXPECT_EQ(tim6.read(kSr, 4), TIM_SR_UIF);
  EXPECT_NE(systick.read(kStCtrl, 4) & SysTick_CTRL_COUNTFLAG, 0u);
}

// ---------------------------------------------------------------- external clock

class ExternalClockTest : public TimerTest {
 protected:
  ExternalClockTest() {
    tim2.connect_pin(1, gpioa, 0, 1);
    tim2.connect_pin(2, gpioa, 1, 1);
  }
  // TIM2 out of reset, an empty log, PA0 and PA1 in their TIM2 alternate function.
  void fresh_case() {
    log.clear();
    tim2.reset();
    route(gpioa, 0, 1);
    route(gpioa, 1, 1);
  }
  // The F1 event counter: TIM2 counting PA0 through TI1FP1, capturing PA1 on channel 2.
  void start(uint32_t ccer = TIM_CCER_CC2E) {
    route(gpioa, 0, 1);
    route(gpioa, 1, 1);
    tim2.write(kCr1, 0, 4);
    tim2.write(kCcmr1, 0x0100, 4);
    tim2.write(kCcer, ccer, 4);
    tim2.write(kSmcr, kTsTi1fp1 | kSmsExternalClock1, 4);
    tim2.write(kCr1, TIM_CR1_CEN, 4);
  }

  Timer tim2{context, kTim2, clock};
};

TEST_F(ExternalClockTest, CountsThePolaritySelectedEdgesOfTheInputPin) {
  struct Case {
    const char* what;
    uint32_t cc1_polarity;
    uint32_t count;  // after 5 rising and 4 falling edges
  };
  const Case cases[] = {
      {"rising", 0, 5},
      {"falling", TIM_CCER_CC1P, 4},
      {"both", TIM_CCER_CC1P | 1u << 3, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the count back to 0 and discards the edge made when the previous case let PA0 fall.
    tim2.reset();
    start(TIM_CCER_CC2E | c.cc1_polarity);
    for (int i = 0; i < 4; ++i) pulse(gpioa, 0, 3 * kMicrosecond);
    drive(gpioa, 0, true);
    // In this millisecond the internal clock makes 16000 edges, so a counter still running on it
    // would be far from the expected 4 to 9.
    after(kMillisecond);
    EXPECT_EQ(tim2.counter_now(), c.count) << "the timer clock is not counted";
    // The strobe on PA1 latches the event count.
    drive(gpioa, 1, true);
    EXPECT_EQ(tim2.read(kSr, 4), TIM_SR_CC2IF);
    EXPECT_EQ(tim2.read(kCcr2, 4), c.count);
    drive(gpioa, 1, false);
    drive(gpioa, 0, false);
  }
}

TEST_F(ExternalClockTest, PrescalerAndAutoReloadApplyToPinEdges) {
  start();
  tim2.write(kArr, 3, 4);
  tim2.write(kPsc, 1, 4);
  // Loads the divider of 2 right away and sets UIF, which the next write clears. The count is then
  // (edge / 2) % 4, first returning to 0, with the flag, at edge 8.
  tim2.write(kEgr, TIM_EGR_UG, 4);
  tim2.write(kSr, 0, 4);
  for (uint32_t edge = 1; edge <= 8; ++edge) {
    pulse(gpioa, 0);
    EXPECT_EQ(tim2.counter_now(), (edge / 2) % 4) << "edge " << edge;
    EXPECT_EQ(tim2.read(kSr, 4) & TIM_SR_UIF, edge == 8 ? TIM_SR_UIF : 0u) << "edge " << edge;
  }
  // The pin counts only in its alternate function.
  gpioa.write(offsetof(GPIO_TypeDef, MODER), 0, 4);
  // Four counted edges would move the count from 0 to 2.
  for (int edge = 0; edge < 4; ++edge) pulse(gpioa, 0);
  EXPECT_EQ(tim2.counter_now(), 0u);
}

// SMS and TS: the counter counts the timer clock (SMS 0) or, in external clock
// mode 1, the edges of TI1FP1 (PA0) or TI2FP2 (PA1). Other slave modes, other
// triggers and the external clock input ETR are refused.
TEST_F(ExternalClockTest, SlaveModeSelectsWhatTheCounterCounts) {
  enum class Counts { TimerClock, Pa0, Pa1, Refused };
  struct Case {
    const char* what;
    uint32_t smcr;
    Counts counts;
  };
  const Case cases[] = {
      {"slave mode off", 0, Counts::TimerClock},
      {"external clock 1 from TI1FP1", kSmsExternalClock1 | kTsTi1fp1, Counts::Pa0},
      {"external clock 1 from TI2FP2", kSmsExternalClock1 | 6u << TIM_SMCR_TS_Pos, Counts::Pa1},
      {"external clock 1 from ITR0", kSmsExternalClock1, Counts::Refused},
      {"external clock 1 from TI1F_ED", kSmsExternalClock1 | 4u << TIM_SMCR_TS_Pos,
       Counts::Refused},
      {"external clock 1 from ETRF", kSmsExternalClock1 | 7u << TIM_SMCR_TS_Pos, Counts::Refused},
      // TS[4:3] and SMS[3] lie apart from the low bits: set over values the model takes.
      {"external clock 1 from a trigger beyond TI2FP2 (TS[4:3] over TI1FP1)",
       kSmsExternalClock1 | kTsTi1fp1 | 1u << 20, Counts::Refused},
      {"encoder mode 1", 1u | kTsTi1fp1, Counts::Refused},
      {"gated mode", 5u | kTsTi1fp1, Counts::Refused},
      {"SMS[3] over external clock 1", 1u << 16 | kSmsExternalClock1 | kTsTi1fp1, Counts::Refused},
      {"external clock mode 2 (ECE)", 1u << 14, Counts::Refused},
  };
  faults_expected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_case();
    tim2.write(kSmcr, c.smcr, 4);
    if (c.counts == Counts::Refused) {
      ASSERT_EQ(log.faults().size(), 1u);
      EXPECT_EQ(log.faults()[0].code, "unmodelled-feature");
      continue;
    }
    ASSERT_TRUE(log.faults().empty());
    tim2.write(kCr1, TIM_CR1_CEN, 4);
    const uint64_t start = edges_now();
    for (int i = 0; i < 3; ++i) pulse(gpioa, 0, kMicrosecond);
    for (int i = 0; i < 5; ++i) pulse(gpioa, 1, kMicrosecond);
    const uint64_t expected = c.counts == Counts::TimerClock ? edges_now() - start
                              : c.counts == Counts::Pa0      ? 3
                                                             : 5;
    EXPECT_EQ(tim2.counter_now(), expected);
  }
}

// The pin counts only in the alternate function wired to TIM2 (AF1 on PA0).
TEST_F(ExternalClockTest, OnlyTheWiredAlternateFunctionFeedsTheTimer) {
  struct Case {
    const char* what;
    uint32_t mode, af;
    uint32_t count;  // after 4 pulses
  };
  const Case cases[] = {
      {"AF1", GPIO_MODE_AF, 1, 4},
      {"AF3", GPIO_MODE_AF, 3, 0},
      {"AF1 set, pin an input", GPIO_MODE_INPUT, 1, 0},
      {"AF1 set, pin analog", GPIO_MODE_ANALOG, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    route(gpioa, 0, c.af);
    const uint32_t moder = gpioa.read(offsetof(GPIO_TypeDef, MODER), 4);
    gpioa.write(offsetof(GPIO_TypeDef, MODER), (moder & ~3u) | c.mode, 4);
    tim2.write(kCnt, 0, 4);
    for (int i = 0; i < 4; ++i) pulse(gpioa, 0);
    EXPECT_EQ(tim2.counter_now(), c.count);
  }
}

// CCxS: a channel captures its own input (1) or its neighbour's (2), or it is a
// compare channel (0) whose CCRx software writes; TRC (3), and a neighbour a
// one-channel timer lacks, are refused.
TEST_F(ExternalClockTest, CaptureSelectionTakesTheChannelsOwnOrItsNeighboursInput) {
  struct Case {
    const char* what;
    unsigned channel;
    uint32_t select;
    bool refused;
    bool from_pa0, from_pa1;  // TI1 and TI2
  };
  const Case cases[] = {
      {"CC1S 1: TI1", 1, 1, false, true, false},
      {"CC1S 2: TI2", 1, 2, false, false, true},
      {"CC2S 1: TI2", 2, 1, false, false, true},
      {"CC2S 2: TI1", 2, 2, false, true, false},
      {"CC1S 0: compare", 1, 0, false, false, false},
      {"CC1S 3: TRC", 1, 3, true},
      {"CC2S 3: TRC", 2, 3, true},
  };
  faults_expected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_case();
    const unsigned shift = c.channel == 1 ? TIM_CCMR1_CC1S_Pos : TIM_CCMR1_CC2S_Pos;
    tim2.write(kCcmr1, c.select << shift, 4);
    if (c.refused) {
      ASSERT_EQ(log.faults().size(), 1u);
      EXPECT_EQ(log.faults()[0].code, "unmodelled-feature");
      continue;
    }
    const uint32_t flag = c.channel == 1 ? TIM_SR_CC1IF : TIM_SR_CC2IF;
    const uint32_t ccr = c.channel == 1 ? kCcr1 : kCcr2;
    tim2.write(kCcer, c.channel == 1 ? TIM_CCER_CC1E : TIM_CCER_CC2E, 4);
    tim2.write(kCr1, TIM_CR1_CEN, 4);
    after(kMicrosecond);
    pulse(gpioa, 0);
    EXPECT_EQ(tim2.read(kSr, 4) & flag, c.from_pa0 ? flag : 0u) << "PA0";
    tim2.write(kSr, 0, 4);
    pulse(gpioa, 1);
    EXPECT_EQ(tim2.read(kSr, 4) & flag, c.from_pa1 ? flag : 0u) << "PA1";
    tim2.write(ccr, 1234, 4);
    EXPECT_EQ(tim2.read(ccr, 4) == 1234u, c.select == 0) << "CCRx written by software";
    EXPECT_EQ(log.faults().size(), c.select == 0 ? 0u : 1u) << "CCRx is read-only in capture";
  }
  // TIM17 has no TI2 for its channel to take.
  log.clear();
  Timer tim17(context, kTim17, clock);
  tim17.write(kCcmr1, 2, 4);
  ASSERT_EQ(log.faults().size(), 1u);
  EXPECT_EQ(log.faults()[0].code, "unmodelled-feature");
}

// ---------------------------------------------------------------- access faults

TEST_F(TimerTest, AccessesTheModelCannotHonourAreFaults) {
  struct Write {
    uint32_t offset, value;
  };
  struct Case {
    const char* what;
    const TimerSpec& spec;
    std::vector<Write> setup;
    uint32_t offset;
    bool write;
    uint32_t value;
    const char* code;
  };
  const Case cases[] = {
      {"CCR1 in capture mode", kTim17, {{kCcmr1, 1}}, kCcr1, true, 5, "read-only-register"},
      {"CCR1 of a basic timer", kTim6, {}, kCcr1, true, 5, "unmodelled-register"},
      {"CCMR1 of a basic timer", kTim6, {}, kCcmr1, false, 0, "unmodelled-register"},
      {"SMCR of TIM17", kTim17, {}, kSmcr, true, 0, "unmodelled-register"},
      {"CCR3 of a two-channel timer", kTim15, {}, kCcr3, true, 1, "unmodelled-register"},
      {"CCMR2 of a two-channel timer", kTim15, {}, kCcmr2, false, 0, "unmodelled-register"},
      {"DMA control register", kTim2, {}, kDcr, false, 0, "unmodelled-register"},
      {"one-pulse mode", kTim4, {}, kCr1, true, TIM_CR1_OPM, "unmodelled-feature"},
      {"down-counting", kTim4, {}, kCr1, true, TIM_CR1_DIR, "unmodelled-feature"},
      {"centre-aligned", kTim4, {}, kCr1, true, 1u << 5, "unmodelled-feature"},
      {"reset slave mode", kTim2, {}, kSmcr, true, 4, "unmodelled-feature"},
      {"external clock from ETR", kTim2, {}, kSmcr, true, 7u << 4 | 7, "unmodelled-feature"},
      {"TIM17 TI1 from another source", kTim17, {}, kTisel, true, 1, "unmodelled-feature"},
      {"PWM output", kTim4, {}, kCcmr1, true, 6u << 4, "unmodelled-feature"},
      {"CC2 compare preload", kTim4, {}, kCcmr1, true, 1u << 11, "unmodelled-feature"},
      {"OC2M[3]", kTim4, {}, kCcmr1, true, 1u << 24, "unmodelled-feature"},
      {"capture polarity reserved (CC1NP alone)",
       kTim17,
       {{kCcmr1, 1}},
       kCcer,
       true,
       TIM_CCER_CC1E | 1u << 3,
       "unmodelled-feature"},
      {"TI1 as XOR of three inputs", kTim2, {}, kCr2, true, 1u << 7, "unmodelled-feature"},
      {"DMA request on update", kTim6, {}, kDier, true, 1u << 8, "unmodelled-feature"},
      {"DMA request on commutation", kTim8, {}, kDier, true, 1u << 13, "unmodelled-feature"},
      {"commutation event", kTim17, {}, kEgr, true, 1u << 5, "unmodelled-feature"},
      {"break 2 event", kTim8, {}, kEgr, true, 1u << 8, "unmodelled-feature"},
      {"repetition counter", kTim17, {}, kRcr, true, 1, "unmodelled-feature"},
      {"CC1S changed while enabled",
       kTim17,
       {{kCcmr1, 1}, {kCcer, TIM_CCER_CC1E}},
       kCcmr1,
       true,
       2,
       "locked-field"},
  };
  faults_expected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    Timer timer(context, c.spec, clock);
    for (const Write& w : c.setup) timer.write(w.offset, w.value, 4);
    ASSERT_TRUE(log.faults().empty());
    if (c.write) {
      timer.write(c.offset, c.value, 4);
    } else {
      timer.read(c.offset, 4);
    }
    ASSERT_EQ(log.faults().size(), 1u);
    EXPECT_EQ(log.faults()[0].code, c.code);
    EXPECT_NE(log.faults()[0].detail.find(c.spec.name), std::string::npos);
  }
  // The ignored writes left the registers as they were.
  Timer tim17(context, kTim17, clock);
  tim17.write(kCcmr1, 1, 4);
  tim17.write(kCcr1, 5, 4);
  EXPECT_EQ(tim17.read(kCcr1, 4), 0u);
  tim17.write(kCcer, TIM_CCER_CC1E, 4);
  tim17.write(kCcmr1, 2, 4);
  EXPECT_EQ(tim17.read(kCcmr1, 4), 1u);
}

// ---------------------------------------------------------------- SysTick

TEST_F(TimerTest, SysTickReloadsAndRaisesCountflagAtZero) {
  struct Case {
    uint32_t ctrl;
    uint64_t divider;
  };
  const Case cases[] = {
      {SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT, 1},  // HCLK, with the exception
      {SysTick_CTRL_CLKSOURCE, 1},                         // HCLK, flag only
      {SysTick_CTRL_TICKINT, 8},                           // HCLK / 8, with the exception
      {0, 8},                                              // HCLK / 8, flag only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divider);
    const bool tickint = c.ctrl & SysTick_CTRL_TICKINT;
    nvic.reset();
    SysTickTimer systick(context, clock);
    systick.write(kStLoad, 999, 4);
    systick.write(kStVal, 12345, 4);  // any write clears it
    systick.write(kStCtrl, c.ctrl | SysTick_CTRL_ENABLE, 4);
    const uint64_t start = edges_now() / c.divider;
    const auto edge = [&](uint64_t n) { return edge_time((start + n) * c.divider); };
    at(edge(1));
    EXPECT_EQ(systick.read(kStVal, 4), 999u) << "the first edge loads LOAD";
    for (uint64_t zero = 1000; zero <= 2000; zero += 1000) {
      at(edge(zero) - 1);
      EXPECT_FALSE(nvic.pending(kExceptionSysTick));
      EXPECT_EQ(systick.read(kStVal, 4), 1u);
      EXPECT_EQ(systick.read(kStCtrl, 4) & SysTick_CTRL_COUNTFLAG, 0u);
      at(edge(zero));
      EXPECT_EQ(nvic.pending(kExceptionSysTick), tickint);
      nvic.clear_pending(kExceptionSysTick);
      EXPECT_EQ(systick.read(kStVal, 4), 0u);
      EXPECT_NE(systick.read(kStCtrl, 4) & SysTick_CTRL_COUNTFLAG, 0u);
      EXPECT_EQ(systick.read(kStCtrl, 4) & SysTick_CTRL_COUNTFLAG, 0u) << "cleared by reading";
    }
    at(edge(2001));
    EXPECT_EQ(systick.read(kStVal, 4), 999u);
  }
}

TEST_F(TimerTest, SysTickFollowsRateChangesAndItsRegisterRules) {
  faults_expected = true;
  SysTickTimer systick(context, clock);
  systick.write(kStLoad, 0xFF000000u | 15999, 4);
  EXPECT_EQ(systick.read(kStLoad, 4), 15999u) << "LOAD has 24 bits";
  systick.write(kStCtrl, SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE, 4);
  const uint64_t start = edges_now();
  at(100 * kMicrosecond);
  // 1600 edges have passed by now. The other 14400 take about 84.7 us at the new rate, so the
  // exception comes near 184.7 us instead of at 1 ms.
  clock.set_rate(events.now(), Rate::from_hz_exact(170000000));
  // The exception comes at the 16000th edge of the new rate, without register access.
  const Picoseconds zero = edge_time(start + 16000);
  at(zero - 1);
  EXPECT_FALSE(nvic.pending(kExceptionSysTick));
  at(zero);
  EXPECT_TRUE(nvic.pending(kExceptionSysTick));
  // Writing VAL clears the counter and COUNTFLAG; CALIB is read-only.
  at(edge_time(start + 2 * 16000) + kMicrosecond);
  // The counter reached 0 once more at edge 32000, and its flag has not been read since. Any value
  // written clears both; VAL reads 0 because no edge has come to reload it.
  systick.write(kStVal, 1, 4);
  EXPECT_EQ(systick.read(kStVal, 4), 0u);
  EXPECT_EQ(systick.read(kStCtrl, 4) & SysTick_CTRL_COUNTFLAG, 0u);
  ASSERT_TRUE(log.faults().empty());
  const uint32_t calib = systick.read(kStCalib, 4);
  systick.write(kStCalib, 0, 4);
  EXPECT_EQ(systick.read(kStCalib, 4), calib);
  ASSERT_EQ(log.faults().size(), 1u);
  EXPECT_EQ(log.faults()[0].code, "read-only-register");
}

// CTRL keeps its three control bits; COUNTFLAG and the reserved bits read as
// the counter has them, whatever is written. Without ENABLE nothing counts.
TEST_F(TimerTest, SysTickCtrlKeepsItsControlBitsAndCountsOnlyWhenEnabled) {
  struct Case {
    uint32_t written;
    uint32_t reads;
    bool counts;
  };
  const Case cases[] = {
      {0, 0, false},
      {SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT, SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT,
       false},
      {SysTick_CTRL_ENABLE | SysTick_CTRL_CLKSOURCE, SysTick_CTRL_ENABLE | SysTick_CTRL_CLKSOURCE,
       true},
      {SysTick_CTRL_COUNTFLAG | 0xFFF8u | SysTick_CTRL_ENABLE | SysTick_CTRL_CLKSOURCE,
       SysTick_CTRL_ENABLE | SysTick_CTRL_CLKSOURCE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    nvic.reset();
    SysTickTimer systick(context, clock);
    systick.write(kStLoad, 99, 4);
    systick.write(kStCtrl, c.written, 4);
    EXPECT_EQ(systick.read(kStCtrl, 4), c.reads);
    const uint64_t start = edges_now();
    at(edge_time(start + 101));  // edge 1 loads LOAD, edge 100 reaches 0, edge 101 reloads
    EXPECT_EQ(systick.read(kStCtrl, 4), c.reads | (c.counts ? SysTick_CTRL_COUNTFLAG : 0u));
    EXPECT_EQ(systick.read(kStVal, 4), c.counts ? 99u : 0u);
    EXPECT_FALSE(nvic.pending(kExceptionSysTick));
  }
}

// ---------------------------------------------------------------- stable reads

TEST_F(TimerTest, StatusIsStableUntilTheCountersNextStepTheSetUpUntilTheNextEvent) {
  clock.set_rate(0, Rate::from_hz_exact(170000000));
  Timer tim4(context, kTim4, clock);
  tim4.write(kArr, 169, 4);
  tim4.write(kCr1, TIM_CR1_CEN, 4);
  tim4.write(kCnt, 70, 4);
  tim4.write(kSr, 0, 4);
  // The delay pattern: SR is 0 until the wrap, then UIF (and the frozen compares at 0).
  for (int wrap = 0; wrap < 3; ++wrap) {
    // The helper samples SR up to the claimed end and moves time there, so UIF can be checked
    // straight after. The first claim covers 170 - 70 = 100 edges, the later ones 170.
    const Picoseconds claim = expect_claim_holds(tim4, events, kSr, 16);
    EXPECT_TRUE(tim4.read(kSr, 4) & TIM_SR_UIF) << "wrap " << wrap;
    EXPECT_EQ(claim, edge_time(edges_now())) << "the claim ends at the wrap's clock edge";
    tim4.write(kSr, 0, 4);
  }
  // Nothing but a write changes these registers, so their claims have no end. The helper then
  // samples up to the next event, or over ten simulated seconds at most.
  for (const uint32_t offset : {kCr1, kArr, kPsc, kDier})
    EXPECT_EQ(expect_claim_holds(tim4, events, offset), kNever) << "offset " << offset;
  // A result of 0 means no claim at all, so a caller may not reuse the value it has read.
  EXPECT_EQ(tim4.stable_until(kCnt, 4, tim4.read(kCnt, 4)), 0u) << "the count runs on";
  EXPECT_EQ(tim4.stable_until(kSr, 4, TIM_SR_CC1IF), 0u) << "a value it does not hold";
}

TEST_F(CaptureTest, ACaptureRegisterClaimsNothingItsReadTakesTheCapture) {
  clock.set_rate(0, Rate::from_hz_exact(16000000));
  start();
  gpiob.drive(driver_b, 5, {DriveStrength::Strong, true});
  // The latched value may stay the same, but the read also clears CC1IF. Skipping a repeated read
  // would leave that flag set, so the register must claim nothing.
  EXPECT_EQ(tim17.stable_until(kCcr1, 4, tim17.read(kCcr1, 4)), 0u);
  EXPECT_EQ(expect_claim_holds(tim17, events, kCcmr1), kNever);
}

}  // namespace
}  // namespace sim
