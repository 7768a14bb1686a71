// Inside of the timer model (timer.h), shared by its sources: timer.cpp holds
// the register map, timer_counting.cpp the counting, compare and capture,
// timer_signals.cpp the pins that a device drives with a signal.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "g431_facts.h"
#include "timer.h"
#include "timer_edges.h"
#include "timer_time_base.h"

namespace sim {
namespace timer_detail {

using chip_facts::field;
using chip_facts::reg;
using chip_facts::selection;

// Register offsets, the same on every timer (checked below), each taken from a
// timer that has the register.
inline constexpr uint32_t kCr1 = reg("TIM2", "CR1").offset, kCr2 = reg("TIM2", "CR2").offset,
                          kSmcr = reg("TIM2", "SMCR").offset, kDier = reg("TIM2", "DIER").offset,
                          kSr = reg("TIM2", "SR").offset, kEgr = reg("TIM2", "EGR").offset,
                          kCcmr1 = reg("TIM2", "CCMR1").offset,
                          kCcmr2 = reg("TIM2", "CCMR2").offset, kCcer = reg("TIM2", "CCER").offset,
                          kCnt = reg("TIM2", "CNT").offset, kPsc = reg("TIM2", "PSC").offset,
                          kArr = reg("TIM2", "ARR").offset, kRcr = reg("TIM8", "RCR").offset,
                          kCcr1 = reg("TIM2", "CCR1").offset, kCcr3 = reg("TIM2", "CCR3").offset,
                          kCcr4 = reg("TIM2", "CCR4").offset, kBdtr = reg("TIM8", "BDTR").offset,
                          kDtr2 = reg("TIM8", "DTR2").offset, kEcr = reg("TIM2", "ECR").offset,
                          kTisel = reg("TIM2", "TISEL").offset, kOr1 = reg("TIM17", "OR1").offset;
inline constexpr uint32_t kLastOffset = kOr1;

constexpr bool is_timer(const char* peripheral) {
  return peripheral[0] == 'T' && peripheral[1] == 'I' && peripheral[2] == 'M';
}
// One model serves every timer: a register has the same offset on each that has it.
constexpr bool one_register_map() {
  for (const chip_facts::RegisterFact& a : chip_facts::kRegisters) {
    if (!is_timer(a.peripheral)) continue;
    for (const chip_facts::RegisterFact& b : chip_facts::kRegisters) {
      if (is_timer(b.peripheral) && chip_facts::same(a.name, b.name) && a.offset != b.offset)
        return false;
    }
  }
  return true;
}
static_assert(one_register_map());
// Channel n's capture/compare register is the n-th word from CCR1.
static_assert(reg("TIM2", "CCR2").offset == kCcr1 + 4 && kCcr3 == kCcr1 + 8 && kCcr4 == kCcr1 + 12);

inline constexpr uint32_t kCr1Cen = field("TIM2", "CR1", "CEN").mask(),
                          kCr1Udis = field("TIM2", "CR1", "UDIS").mask(),
                          kCr1Urs = field("TIM2", "CR1", "URS").mask(),
                          kCr1Arpe = field("TIM2", "CR1", "ARPE").mask();
// One-pulse mode, down-counting, centre-aligned modes, UIF remapping, dithering.
inline constexpr uint32_t kCr1Unmodelled =
    field("TIM2", "CR1", "OPM").mask() | field("TIM2", "CR1", "DIR").mask() |
    field("TIM2", "CR1", "CMS").mask() | field("TIM2", "CR1", "UIFREMAP").mask() |
    field("TIM2", "CR1", "DITHEN").mask();
inline constexpr uint32_t kCr1Bits = chip_facts::field_bits("TIM2", "CR1");  // the rest is reserved
// TI1 as XOR of three inputs.
inline constexpr uint32_t kCr2Ti1s = field("TIM2", "CR2", "TI1S").mask();
// SMS and TS each have their high bits apart (SMS[3] at 16, TS[4:3] at 20).
inline constexpr uint32_t kSmcrSms =
    field("TIM2", "SMCR", "SMS").mask() | field("TIM2", "SMCR", "SMS_1").mask();
inline constexpr uint32_t kSmcrTs =
    field("TIM2", "SMCR", "TS").mask() | field("TIM2", "SMCR", "TS_1").mask();
inline constexpr uint32_t kSmcrEce = field("TIM2", "SMCR", "ECE").mask();
inline constexpr uint32_t kSmsExternalClock1 =
    field("TIM2", "SMCR", "SMS").place(selection("TIM2", "SMCR", "SMS", "EXTERNAL_CLOCK_1"));
inline constexpr uint32_t kTsTi1fp1 =
    field("TIM2", "SMCR", "TS").place(selection("TIM2", "SMCR", "TS", "TI1FP1"));
inline constexpr uint32_t kTsTi2fp2 =
    field("TIM2", "SMCR", "TS").place(selection("TIM2", "SMCR", "TS", "TI2FP2"));
// The DMA requests of the largest timer (TIM8 adds COMDE).
inline constexpr uint32_t kDierDma =
    field("TIM8", "DIER", "UDE").mask() | field("TIM8", "DIER", "CC1DE").mask() |
    field("TIM8", "DIER", "CC2DE").mask() | field("TIM8", "DIER", "CC3DE").mask() |
    field("TIM8", "DIER", "CC4DE").mask() | field("TIM8", "DIER", "COMDE").mask() |
    field("TIM8", "DIER", "TDE").mask();
inline constexpr uint32_t kUif = field("TIM2", "SR", "UIF").mask();
inline constexpr uint32_t kEgrUg = field("TIM2", "EGR", "UG").mask();
// Commutation, trigger and break events.
inline constexpr uint32_t kEgrUnmodelled =
    field("TIM8", "EGR", "COMG").mask() | field("TIM8", "EGR", "TG").mask() |
    field("TIM8", "EGR", "BG").mask() | field("TIM8", "EGR", "B2G").mask();
inline constexpr uint32_t kPscBits = field("TIM2", "PSC", "PSC").mask();
inline constexpr uint32_t kTiselTi1 = field("TIM17", "TISEL", "TI1SEL").mask();
inline constexpr uint32_t kTi1selPin = selection("TIM17", "TISEL", "TI1SEL", "CH1");
inline constexpr uint32_t kTi1selHse32 = selection("TIM17", "TISEL", "TI1SEL", "HSE32");
inline constexpr uint32_t kOr1Hse32en = field("TIM17", "OR1", "HSE32EN").mask();
inline constexpr uint64_t kHseDivider = 32;

// Status flags: CCxIF at bit x, CCxOF at bit x + 8 (the code indexes channels by bit).
constexpr uint32_t cc_flag(unsigned channel) {
  return field("TIM2", "SR", "CC1IF").mask() << (channel - 1);
}
constexpr uint32_t overcapture_flag(unsigned channel) {
  return field("TIM2", "SR", "CC1OF").mask() << (channel - 1);
}
static_assert(cc_flag(1) == 1u << 1 && cc_flag(4) == field("TIM2", "SR", "CC4IF").mask());
static_assert(overcapture_flag(4) == field("TIM2", "SR", "CC4OF").mask());
// UIF and CC1IF..CC4IF, which share their bits with the interrupt enables in DIER.
inline constexpr uint32_t kInterruptFlags =
    kUif | cc_flag(1) | cc_flag(2) | cc_flag(3) | cc_flag(4);
static_assert(kInterruptFlags ==
              (field("TIM2", "DIER", "UIE").mask() | field("TIM2", "DIER", "CC1IE").mask() |
               field("TIM2", "DIER", "CC2IE").mask() | field("TIM2", "DIER", "CC3IE").mask() |
               field("TIM2", "DIER", "CC4IE").mask()));
static_assert((kInterruptFlags & (kInterruptFlags + 1)) == 0, "contiguous from bit 0");

// CCMR1/CCMR2 hold a byte per channel, odd channels in the low byte: CCxS, and
// in input mode ICxPSC and ICxF; in output mode OCxPE and OCxM (with its fourth
// bit 16 places up) go beyond the frozen mode the model has.
inline constexpr chip_facts::FieldFact kCcxs = field("TIM2", "CCMR1", "CC1S"),
                                       kIcxpsc = field("TIM2", "CCMR1", "IC1PSC");
inline constexpr unsigned kCcmrChannelBits = field("TIM2", "CCMR1", "CC2S").offset - kCcxs.offset;
inline constexpr uint32_t kCcmrChannel = (1u << kCcmrChannelBits) - 1;
inline constexpr uint32_t kOcxUnmodelled = field("TIM2", "CCMR1_Alternate", "OC1PE").mask() |
                                           field("TIM2", "CCMR1_Alternate", "OC1M").mask() |
                                           field("TIM2", "CCMR1_Alternate", "OC1M_1").mask();
static_assert(field("TIM2", "CCMR2", "CC3S").offset == kCcxs.offset &&
              field("TIM2", "CCMR2", "CC4S").offset == kCcxs.offset + kCcmrChannelBits);
static_assert((kCcxs.mask() | kIcxpsc.mask() | field("TIM2", "CCMR1", "IC1F").mask()) ==
              kCcmrChannel);
// CCxS: output compare, the channel's own input (TI1 for channel 1), its
// neighbour's (TI2 for channel 1, TI1 for channel 2), or TRC.
inline constexpr uint32_t kCcsOutput = selection("TIM2", "CCMR1", "CC1S", "OUTPUT"),
                          kCcsOwnInput = selection("TIM2", "CCMR1", "CC1S", "INPUT_TI1"),
                          kCcsNeighbourInput = selection("TIM2", "CCMR1", "CC1S", "INPUT_TI2"),
                          kCcsTrc = selection("TIM2", "CCMR1", "CC1S", "INPUT_TRC");
// ICxPSC: the input prescaler's ratio by field value.
inline constexpr std::array<uint8_t, 4> kInputPrescaler = [] {
  std::array<uint8_t, 4> ratio{};
  ratio[selection("TIM17", "CCMR1", "IC1PSC", "DIV1")] = 1;
  ratio[selection("TIM17", "CCMR1", "IC1PSC", "DIV2")] = 2;
  ratio[selection("TIM17", "CCMR1", "IC1PSC", "DIV4")] = 4;
  ratio[selection("TIM17", "CCMR1", "IC1PSC", "DIV8")] = 8;
  return ratio;
}();
static_assert(kIcxpsc.width == 2 && field("TIM17", "CCMR1", "IC1PSC").offset == kIcxpsc.offset);

// CCER holds a nibble per channel: CCxE, CCxP, CCxNP.
inline constexpr uint32_t kCcxe = field("TIM2", "CCER", "CC1E").mask(),
                          kCcxp = field("TIM2", "CCER", "CC1P").mask(),
                          kCcxnp = field("TIM2", "CCER", "CC1NP").mask();
inline constexpr unsigned kCcerChannelBits =
    field("TIM2", "CCER", "CC2E").offset - field("TIM2", "CCER", "CC1E").offset;
static_assert(field("TIM2", "CCER", "CC4NP").offset == 3 * kCcerChannelBits + 3);

constexpr unsigned neighbour(unsigned channel) {
  return ((channel - 1) ^ 1u) + 1;
}
constexpr unsigned ccmr_shift(unsigned channel) {
  return kCcmrChannelBits * ((channel - 1) % 2);
}

// What the chip fact table says of one timer: its registers and their reset
// values, the counter's range (ARR's reset value), its channels (CCR1.. present)
// and whether TI1 may be HSE / 32 (OR1.HSE32EN present).
struct Layout {
  uint32_t registers = 0;  // bit n: the register at offset 4 n exists
  std::array<uint32_t, kLastOffset / 4 + 1> resets{};
  uint64_t counter_mask = 0;
  unsigned channels = 0;
  bool hse32_input = false;
};
Layout layout_of(const std::string& name);

struct Registers {
  uint32_t cr1 = 0, cr2 = 0, smcr = 0, dier = 0, sr = 0, ccer = 0, psc = 0, arr = 0;
  uint32_t tisel = 0, or1 = 0;
  std::array<uint32_t, 2> ccmr{};
  std::array<uint32_t, 4> ccr{};
  std::array<uint32_t, kLastOffset / 4 + 1> stored{};  // registers kept without effect
};

// The next thing the counter does by itself: reach a compare value or wrap.
struct CounterStep {
  uint64_t source_count;  // counter source edges at which it happens
  uint64_t value;         // counter value reached (top + 1 for a wrap)
  bool wrap;
  bool overflow;  // a wrap at ARR (an update), not a roll-over above it
};

// A channel input's pin as the controller wires it, and the signal the timer listens to there.
struct PinRoute {
  GpioPort* port = nullptr;
  int pin = 0;
  uint32_t af = 0;
  EdgeSignal* listened = nullptr;
  size_t listener = 0;
};

struct CaptureChannel {
  CaptureChannel(EventQueue& queue, ScheduledEvent::Callback on_due)
      : event(queue, std::move(on_due)) {}
  EdgeStream stream;        // empty while the channel does not capture
  uint64_t next_count = 0;  // stream count at which the next capture happens
  ScheduledEvent event;     // the next capture, when its time is known
};

}  // namespace timer_detail

struct Timer::State {
  using CaptureChannel = timer_detail::CaptureChannel;
  using CounterStep = timer_detail::CounterStep;
  using Registers = timer_detail::Registers;

  State(const SimContext& context, const TimerSpec& spec, ClockSignal& clock);

  uint32_t read(uint32_t offset);
  uint32_t peek(uint32_t offset) const;
  Picoseconds stable_until(uint32_t offset, uint32_t value) const;
  void write(uint32_t offset, uint32_t value);
  void reset();
  uint32_t counter_value();
  bool running() const { return regs.cr1 & timer_detail::kCr1Cen; }
  void on_pin_change(unsigned ti, const GpioPort& port, int pin, uint32_t af, bool level);
  void on_clock_change(Picoseconds when);
  void on_pin_config(unsigned ti);
  void on_signal_change(unsigned ti, Picoseconds when);

  // Register views.
  bool implemented(uint32_t offset) const {
    return offset % 4 == 0 && offset <= timer_detail::kLastOffset &&
           ((layout.registers >> (offset / 4)) & 1u);
  }
  uint32_t ccmr_field(unsigned channel) const {
    return (regs.ccmr[(channel - 1) / 2] >> timer_detail::ccmr_shift(channel)) &
           timer_detail::kCcmrChannel;
  }
  // CCxS of a channel.
  uint32_t input_select(unsigned channel) const {
    return (ccmr_field(channel) & timer_detail::kCcxs.mask()) >> timer_detail::kCcxs.offset;
  }
  bool input_mode(unsigned channel) const {
    return input_select(channel) != timer_detail::kCcsOutput;
  }
  void update_compare_flags() {
    compare_flags = 0;
    for (unsigned channel = 1; channel <= layout.channels; ++channel) {
      if (!input_mode(channel)) compare_flags |= timer_detail::cc_flag(channel);
    }
  }
  uint64_t input_prescaler(unsigned channel) const {
    using timer_detail::kIcxpsc;
    return timer_detail::kInputPrescaler[(ccmr_field(channel) & kIcxpsc.mask()) >> kIcxpsc.offset];
  }
  // The CCER nibble of a channel.
  uint32_t ccer_field(unsigned channel) const {
    return regs.ccer >> (timer_detail::kCcerChannelBits * (channel - 1));
  }
  bool channel_enabled(unsigned channel) const {
    return (ccer_field(channel) & timer_detail::kCcxe) != 0;
  }
  EdgeKind polarity(unsigned channel) const;
  const EdgeSource* ti_source(unsigned ti) const;
  EdgeStream counter_source() const;
  EdgeStream capture_source(unsigned channel) const;
  void fault(const std::string& code, const std::string& detail) const {
    context.fault(code, spec.name + " " + detail);
  }

  // Register writes.
  void write_cr1(uint32_t value);
  void write_smcr(uint32_t value);
  void write_dier(uint32_t value);
  void write_egr(uint32_t value);
  void write_ccmr(unsigned index, uint32_t value);
  void write_ccer(uint32_t value);
  void write_cnt(uint32_t value);
  void write_arr(uint32_t value);
  void write_ccr(unsigned channel, uint32_t value);
  void write_tisel(uint32_t value);
  void write_or1(uint32_t value);
  void write_stored(uint32_t offset, uint32_t value);

  // Counting.
  uint64_t source_now() const { return counter_stream.count(context.now()); }
  void anchor_now();
  void update_running() { time_base.set_running(running() && arr_active != 0); }
  std::optional<CounterStep> next_step() const;
  void apply(const CounterStep& step);
  void catch_up();
  bool counter_interrupt_enabled() const;
  void skip_repeated_wraps(uint64_t wrapped_at, uint64_t now);
  void schedule_counter_event();
  // The same with the next step already worked out.
  void schedule_counter_event(const std::optional<CounterStep>& step);
  void load_preloads();
  void update_generation();
  void raise(uint32_t flag);
  void pend(uint32_t flag) const;
  void raise_compare_matches(uint64_t value);

  // Inputs and capture.
  void refresh_inputs();
  void refresh_counter_source();
  void refresh_channel(unsigned channel);
  void schedule_capture(unsigned channel);
  void check_capture(unsigned channel);
  void capture(unsigned channel);
  void listen_to(unsigned ti, EdgeSignal* signal);
  void follow_timer_clock();
  void note_fast_inputs() const;
  void note_if_too_fast(const EdgeStream& stream) const;

  const SimContext& context;
  const TimerSpec& spec;
  const timer_detail::Layout layout;
  const ClockSignal& timer_clock;
  const uint64_t mask;
  Registers regs;
  uint64_t arr_active = 0;  // auto-reload in force (shadow register)
  TimeBase time_base;
  ClockEdges clock_edges;
  EdgeStream counter_stream;
  std::array<PinEdges, 4> pins;  // TI1..TI4 from their pins
  // The same pins while a device drives them with a signal computed from time.
  std::array<SignalPinEdges, 4> signal_pins;
  std::array<timer_detail::PinRoute, 4> routes;
  PinEdges silent;  // an input that nothing drives
  std::unique_ptr<DividedClockEdges> hse32;
  ScheduledEvent counter_event;
  // The counter's next step as last worked out: when it comes, and whether the
  // state has changed since (then it is worked out afresh at the next look).
  Picoseconds next_step_at = 0;
  bool steps_changed = true;
  uint32_t compare_flags = 0;  // the CCxIF bits of the channels in compare mode
  std::array<CaptureChannel, 4> channels;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // guards listeners
};

}  // namespace sim
