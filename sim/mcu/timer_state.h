// Inside of the timer model (timer.h), shared by its sources: timer.cpp holds
// the register map, timer_counting.cpp the counting, compare and capture,
// timer_signals.cpp the pins that a device drives with a signal.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "g431_facts.h"
#include "timer.h"
#include "timer_edges.h"
#include "timer_time_base.h"

namespace sim {
namespace timer_detail {

// Register offsets of the timer register map.
inline constexpr uint32_t kCr1 = 0x00, kCr2 = 0x04, kSmcr = 0x08, kDier = 0x0C, kSr = 0x10,
                          kEgr = 0x14, kCcmr1 = 0x18, kCcmr2 = 0x1C, kCcer = 0x20, kCnt = 0x24,
                          kPsc = 0x28, kArr = 0x2C, kRcr = 0x30, kCcr1 = 0x34, kCcr4 = 0x40,
                          kTisel = 0x5C, kOr1 = 0x68;
inline constexpr uint32_t kLastOffset = 0x68;

inline constexpr uint32_t kCr1Cen = 1u << 0, kCr1Udis = 1u << 1, kCr1Urs = 1u << 2,
                          kCr1Arpe = 1u << 7;
// One-pulse mode, down-counting, centre-aligned modes, UIF remapping, dithering.
inline constexpr uint32_t kCr1Unmodelled = 1u << 3 | 1u << 4 | 3u << 5 | 1u << 11 | 1u << 12;
inline constexpr uint32_t kCr2Ti1s = 1u << 7;  // TI1 as XOR of three inputs
inline constexpr uint32_t kSmcrSms = 7u | 1u << 16, kSmcrTs = 7u << 4 | 3u << 20,
                          kSmcrEce = 1u << 14;
inline constexpr uint32_t kSmsExternalClock1 = 7, kTsTi1fp1 = 5u << 4, kTsTi2fp2 = 6u << 4;
inline constexpr uint32_t kDierDma = 1u << 8 | 0xFu << 9 | 1u << 13 | 1u << 14;
inline constexpr uint32_t kUif = 1u << 0;
inline constexpr uint32_t kInterruptFlags = 0x1F;  // UIF, CC1IF..CC4IF share their bits with DIER
inline constexpr uint32_t kEgrUg = 1u << 0, kEgrUnmodelled = 0xFu << 5;  // COMG, TG, BG, B2G
inline constexpr uint32_t kTiselTi1 = chip_facts::field("TIM17", "TISEL", "TI1SEL").mask();
inline constexpr uint32_t kTi1selHse32 = chip_facts::selection("TIM17", "TISEL", "TI1SEL", "HSE32");
inline constexpr uint32_t kOr1Hse32en = chip_facts::field("TIM17", "OR1", "HSE32EN").mask();
inline constexpr uint64_t kHseDivider = 32;

constexpr uint32_t cc_flag(unsigned channel) {
  return 1u << channel;
}
constexpr uint32_t overcapture_flag(unsigned channel) {
  return 1u << (channel + 8);
}
constexpr unsigned neighbour(unsigned channel) {
  return ((channel - 1) ^ 1u) + 1;
}
constexpr unsigned ccmr_shift(unsigned channel) {
  return 8 * ((channel - 1) % 2);
}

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
           ((implemented_words >> (offset / 4)) & 1u);
  }
  bool has_register(uint32_t offset) const;
  uint32_t ccmr_field(unsigned channel) const {
    return (regs.ccmr[(channel - 1) / 2] >> timer_detail::ccmr_shift(channel)) & 0xFF;
  }
  bool input_mode(unsigned channel) const { return (ccmr_field(channel) & 3) != 0; }
  void update_compare_flags() {
    compare_flags = 0;
    for (unsigned channel = 1; channel <= spec.channels; ++channel) {
      if (!input_mode(channel)) compare_flags |= timer_detail::cc_flag(channel);
    }
  }
  uint64_t input_prescaler(unsigned channel) const {
    return 1u << ((ccmr_field(channel) >> 2) & 3);
  }
  bool channel_enabled(unsigned channel) const { return (regs.ccer >> (4 * (channel - 1))) & 1; }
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
  uint32_t implemented_words = 0;  // bit n: the register at offset 4 n exists
  uint32_t compare_flags = 0;      // the CCxIF bits of the channels in compare mode
  std::array<CaptureChannel, 4> channels;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // guards listeners
};

}  // namespace sim
