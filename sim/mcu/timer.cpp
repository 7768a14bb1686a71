// The timer model's register map: which registers a timer has, one handler per
// register, reset values in one place, and the faults for what the model cannot
// honour. Offsets, bits, selection values and reset values come from the chip
// fact table (timer_state.h).
#include "timer.h"

#include <cstdio>
#include <stdexcept>

#include "timer_state.h"

namespace sim {
using namespace timer_detail;

namespace timer_detail {

constexpr uint32_t word(uint32_t offset) {
  return 1u << (offset / 4);
}

Layout layout_of(const std::string& name) {
  Layout layout;
  for (const chip_facts::RegisterFact& r : chip_facts::kRegisters) {
    if (!chip_facts::same(r.peripheral, name.c_str()) || r.offset > kLastOffset) continue;
    layout.registers |= word(r.offset);
    layout.resets[r.offset / 4] = r.reset;
  }
  const chip_facts::RegisterFact* arr =
      chip_facts::find_register(chip_facts::kTable, name.c_str(), "ARR");
  if (arr == nullptr) throw std::invalid_argument("the chip fact table has no timer " + name);
  if (name == "TIM15") {
    // The SVD describes TIM15 with TIM5's layout: it lists CCMR2, CCR3, CCR4 and
    // ECR, which TIM15 lacks, and leaves out its RCR, BDTR and DTR2. TIM15 keeps
    // its own registers here: two channels, with RCR, BDTR and DTR2.
    layout.registers &= ~(word(kCcmr2) | word(kCcr3) | word(kCcr4) | word(kEcr));
    layout.registers |= word(kRcr) | word(kBdtr) | word(kDtr2);
    for (const char* r : {"RCR", "BDTR", "DTR2"}) {  // as on TIM17, the same kind of timer
      const chip_facts::RegisterFact& fact =
          *chip_facts::find_register(chip_facts::kTable, "TIM17", r);
      layout.resets[fact.offset / 4] = fact.reset;
    }
  }
  layout.counter_mask = arr->reset;  // the counter's full range
  while (layout.channels < 4 && (layout.registers & word(kCcr1 + 4 * layout.channels)))
    ++layout.channels;
  layout.hse32_input =
      chip_facts::find_field(chip_facts::kTable, name.c_str(), "OR1", "HSE32EN") != nullptr;
  return layout;
}

}  // namespace timer_detail

Timer::State::State(const SimContext& context, const TimerSpec& spec, ClockSignal& clock)
    : context(context),
      spec(spec),
      layout(layout_of(spec.name)),
      timer_clock(clock),
      mask(layout.counter_mask),
      clock_edges(clock),
      counter_event(context.events, [this] { catch_up(); }),
      channels{CaptureChannel(context.events, [this] { check_capture(1); }),
               CaptureChannel(context.events, [this] { check_capture(2); }),
               CaptureChannel(context.events, [this] { check_capture(3); }),
               CaptureChannel(context.events, [this] { check_capture(4); })} {
  reset();
}

void Timer::State::reset() {
  counter_event.cancel();
  for (CaptureChannel& channel : channels) {
    channel.event.cancel();
    channel.stream = {};
  }
  const auto reset_value = [this](uint32_t offset) { return layout.resets[offset / 4]; };
  regs = Registers{};
  regs.cr1 = reset_value(kCr1);
  regs.cr2 = reset_value(kCr2);
  regs.smcr = reset_value(kSmcr);
  regs.dier = reset_value(kDier);
  regs.sr = reset_value(kSr);
  regs.ccer = reset_value(kCcer);
  regs.psc = reset_value(kPsc);
  regs.arr = reset_value(kArr);
  regs.tisel = reset_value(kTisel);
  regs.or1 = reset_value(kOr1);
  regs.ccmr = {reset_value(kCcmr1), reset_value(kCcmr2)};
  for (unsigned channel = 1; channel <= regs.ccr.size(); ++channel)
    regs.ccr[channel - 1] = reset_value(kCcr1 + 4 * (channel - 1));
  regs.stored = layout.resets;
  update_compare_flags();
  arr_active = regs.arr;
  if (hse32) hse32->set_enabled(context.now(), regs.or1 & kOr1Hse32en);
  counter_stream = {&clock_edges, EdgeKind::Rising};
  time_base = TimeBase{};
  time_base.anchor(source_now(), 0, 0);
  steps_changed = true;
}

// ---------------------------------------------------------------- register map

// Every register but CNT and the capture registers, as it reads once the
// counter has caught up.
uint32_t Timer::State::peek(uint32_t offset) const {
  // Has no side effects, which lets stable_until() compare a value without taking a capture. It
  // does not catch up either; callers must make sure no step is due.
  switch (offset) {
    case kCr1:
      return regs.cr1;
    case kCr2:
      return regs.cr2;
    case kSmcr:
      return regs.smcr;
    case kDier:
      return regs.dier;
    case kSr:
      return regs.sr;
    case kEgr:
      return 0;  // write-only
    case kCcmr1:
      return regs.ccmr[0];
    case kCcmr2:
      return regs.ccmr[1];
    case kCcer:
      return regs.ccer;
    case kPsc:
      return regs.psc;
    case kArr:
      return regs.arr;
    case kTisel:
      return regs.tisel;
    case kOr1:
      return regs.or1;
    default:
      break;
  }
  if (offset >= kCcr1 && offset <= kCcr4) return regs.ccr[(offset - kCcr1) / 4];
  // Registers that are only stored read back as last written.
  return regs.stored[offset / 4];
}

uint32_t Timer::State::read(uint32_t offset) {
  if (!implemented(offset)) {
    fault("unmodelled-register", "read offset " + hex_text(offset));
    return 0;
  }
  // Must precede every access below: steps that are due may still have flags to raise or preloads
  // to load.
  catch_up();
  if (offset == kCnt) return counter_value();
  if (offset >= kCcr1 && offset <= kCcr4) {
    const unsigned channel = (offset - kCcr1) / 4 + 1;
    // Reading a capture register takes the capture: CCxIF clears (CCxOF stays).
    if (input_mode(channel)) regs.sr &= ~cc_flag(channel);
  }
  return peek(offset);
}

// The counter's steps raise flags in SR; captures, what the timer's inputs do and
// writes come with events. CNT counts on, and a capture register's read takes
// the capture.
Picoseconds Timer::State::stable_until(uint32_t offset, uint32_t value) const {
  // Returning 0 promises nothing. While steps_changed is set, next_step_at belongs to an earlier
  // configuration and cannot be relied on.
  if (!implemented(offset) || offset == kCnt || steps_changed) return 0;
  if (offset >= kCcr1 && offset <= kCcr4 && input_mode((offset - kCcr1) / 4 + 1)) return 0;
  // With the next step due at 5000 ps and the time at 3000 ps, an SR value holds until 5000, while
  // PSC holds until something is written. Once the step is due, the registers lag behind and the
  // answer is 0.
  const Picoseconds until = offset == kSr ? next_step_at : kNever;
  return context.now() < next_step_at && peek(offset) == value ? until : 0;
}

void Timer::State::write(uint32_t offset, uint32_t value) {
  if (!implemented(offset)) {
    fault("unmodelled-register", "write offset " + hex_text(offset));
    return;
  }
  catch_up();
  // The counting changes from here on; a flag or an interrupt enable changes nothing of it.
  const bool counting = offset != kSr && offset != kDier;
  if (counting) {
    anchor_now();
    steps_changed = true;
  }
  switch (offset) {
    case kCr1:
      write_cr1(value);
      break;
    case kCr2:
      if (value & kCr2Ti1s) fault("unmodelled-feature", "CR2 TI1S");
      regs.cr2 = value;
      break;
    case kSmcr:
      write_smcr(value);
      break;
    case kDier:
      write_dier(value);
      break;
    case kSr:
      // rc_w0: a flag clears where 0 is written; writing 1 leaves it as it is.
      regs.sr &= value;
      break;
    case kEgr:
      write_egr(value);
      break;
    case kCcmr1:
      write_ccmr(0, value);
      break;
    case kCcmr2:
      write_ccmr(1, value);
      break;
    case kCcer:
      write_ccer(value);
      break;
    case kCnt:
      write_cnt(value);
      break;
    case kPsc:
      // Preloaded: takes effect at the next update event.
      regs.psc = value & kPscBits;
      break;
    case kArr:
      write_arr(value);
      break;
    case kTisel:
      write_tisel(value);
      break;
    case kOr1:
      write_or1(value);
      break;
    default:
      if (offset >= kCcr1 && offset <= kCcr4) {
        write_ccr((offset - kCcr1) / 4 + 1, value);
      } else {
        write_stored(offset, value);
      }
  }
  // Which edges the counter and the channels follow: their sources, polarities,
  // prescalers and enables.
  if (offset == kSmcr || offset == kCcmr1 || offset == kCcmr2 || offset == kCcer ||
      offset == kTisel || offset == kOr1)
    refresh_inputs();
  if (counting || offset == kDier) schedule_counter_event();
}

void Timer::State::write_cr1(uint32_t value) {
  if (value & kCr1Unmodelled) fault("unmodelled-feature", "CR1 " + hex_text(value));
  regs.cr1 = value & kCr1Bits;
  update_running();
}

void Timer::State::write_smcr(uint32_t value) {
  const uint32_t sms = value & kSmcrSms, ts = value & kSmcrTs;
  // These are the two triggers that counter_source() can turn into an edge stream; in this mode
  // any other trigger gives an empty one.
  const bool external_clock = sms == kSmsExternalClock1 && (ts == kTsTi1fp1 || ts == kTsTi2fp2);
  if ((sms != 0 && !external_clock) || (value & kSmcrEce)) {
    fault("unmodelled-feature", "SMCR " + hex_text(value));
  }
  // Stored even after a fault that returns, so software reads back what it wrote.
  regs.smcr = value;
}

void Timer::State::write_dier(uint32_t value) {
  if (value & kDierDma) fault("unmodelled-feature", "DIER DMA requests " + hex_text(value));
  // Only enables going from 0 to 1 count, since raise() has already pended flags whose enable was
  // set. With DIER at 1, writing 3 leaves just bit 1 to check.
  const uint32_t enabled_now = value & ~regs.dier & kInterruptFlags;
  regs.dier = value;
  // The interrupt line follows flag and enable: enabling a set flag raises it.
  for (uint32_t flag = 1; flag <= kInterruptFlags; flag <<= 1) {
    if (enabled_now & regs.sr & flag) pend(flag);
  }
}

void Timer::State::write_egr(uint32_t value) {
  if (value & kEgrUnmodelled) fault("unmodelled-feature", "EGR " + hex_text(value));
  if (value & kEgrUg) update_generation();
  for (unsigned channel = 1; channel <= layout.channels; ++channel) {
    if (!(value & cc_flag(channel))) continue;
    if (input_mode(channel)) {
      capture(channel);
    } else {
      raise(cc_flag(channel));
    }
  }
}

void Timer::State::write_ccmr(unsigned index, uint32_t value) {
  for (unsigned channel = 2 * index + 1; channel <= std::min(2 * index + 2, layout.channels);
       ++channel) {
    const unsigned shift = ccmr_shift(channel);
    const uint32_t select_bits = kCcxs.mask() << shift;
    const std::string name = "CC" + std::to_string(channel);
    // CCxS is writable only while the channel is off.
    if (channel_enabled(channel) && ((value ^ regs.ccmr[index]) & select_bits)) {
      fault("locked-field", name + "S written while " + name + "E is set");
      value = (value & ~select_bits) | (regs.ccmr[index] & select_bits);
    }
    const uint32_t select = (value & select_bits) >> (shift + kCcxs.offset);
    if (select == kCcsTrc ||
        (select == kCcsNeighbourInput && neighbour(channel) > layout.channels)) {
      fault("unmodelled-feature", name + "S input " + std::to_string(select));
    }
    // Output compare drives no pin here; only the frozen mode without preload is modelled.
    const uint32_t output_bits = kOcxUnmodelled << shift;
    if (select == kCcsOutput && (value & output_bits)) {
      fault("unmodelled-feature", "OC" + std::to_string(channel) + " mode " + hex_text(value));
    }
  }
  regs.ccmr[index] = value;
  update_compare_flags();
}

void Timer::State::write_ccer(uint32_t value) {
  regs.ccer = value;
  for (unsigned channel = 1; channel <= layout.channels; ++channel) {
    const uint32_t nibble = ccer_field(channel);
    if (input_mode(channel) && (nibble & kCcxnp) && !(nibble & kCcxp)) {
      fault("unmodelled-feature", "CC" + std::to_string(channel) + " polarity reserved");
    }
  }
}

void Timer::State::write_cnt(uint32_t value) {
  // The prescaler counter keeps its position; no update event.
  const uint64_t source = source_now();
  time_base.anchor(source, value & mask, time_base.prescaler_position(source));
}

void Timer::State::write_arr(uint32_t value) {
  regs.arr = static_cast<uint32_t>(value & mask);
  if (regs.cr1 & kCr1Arpe) return;  // preloaded: loads at the next update event
  // Without preload the limit changes at once, and update_running() follows because ARR = 0 blocks
  // the counter.
  arr_active = regs.arr;
  update_running();
}

void Timer::State::write_ccr(unsigned channel, uint32_t value) {
  if (input_mode(channel)) {
    fault("read-only-register", "CCR" + std::to_string(channel) + " in capture mode");
    return;
  }
  // There is no compare preload: the value takes part in the prediction made at the end of
  // write().
  regs.ccr[channel - 1] = static_cast<uint32_t>(value & mask);
}

void Timer::State::write_tisel(uint32_t value) {
  const uint32_t ti1 = value & kTiselTi1;
  const bool modelled = ti1 == kTi1selPin || (layout.hse32_input && ti1 == kTi1selHse32);
  if (!modelled || (value & ~kTiselTi1)) fault("unmodelled-feature", "TISEL " + hex_text(value));
  regs.tisel = value;
}

void Timer::State::write_or1(uint32_t value) {
  regs.or1 = value;
  if (layout.hse32_input && hse32) hse32->set_enabled(context.now(), value & kOr1Hse32en);
}

void Timer::State::write_stored(uint32_t offset, uint32_t value) {
  if (offset == kRcr && value != 0) fault("unmodelled-feature", "repetition counter");
  regs.stored[offset / 4] = value;
}

// ---------------------------------------------------------------- Timer

Timer::Timer(const SimContext& context, TimerSpec spec, ClockSignal& timer_clock)
    : context_(context),
      spec_(std::move(spec)),
      clock_(timer_clock),
      state_(std::make_unique<State>(context_, spec_, clock_)) {
  // The clock keeps this listener after the timer is gone, as nothing unregisters it. The raw
  // State pointer is therefore used only while the weak pointer shows that State still exists.
  std::weak_ptr<bool> alive = state_->alive;
  State* state = state_.get();
  clock_.add_listener([alive, state](Picoseconds when) {
    if (!alive.expired()) state->on_clock_change(when);
  });
}

// Defined here because unique_ptr needs the complete State type to delete it.
Timer::~Timer() = default;

uint32_t Timer::read(uint32_t offset, unsigned) {
  return state_->read(offset);
}

Picoseconds Timer::stable_until(uint32_t offset, unsigned, uint32_t value) const {
  return state_->stable_until(offset, value);
}

void Timer::write(uint32_t offset, uint32_t value, unsigned) {
  state_->write(offset, value);
}

void Timer::reset() {
  state_->reset();
}

void Timer::connect_pin(unsigned channel, GpioPort& port, int pin, uint32_t af) {
  if (channel < 1 || channel > state_->layout.channels) {
    throw std::out_of_range(spec_.name + " has no channel " + std::to_string(channel));
  }
  std::weak_ptr<bool> alive = state_->alive;
  State* state = state_.get();
  GpioPort* source = &port;
  port.add_listener(1u << pin, [alive, state, channel, source, pin, af](int, bool level) {
    if (!alive.expired()) state->on_pin_change(channel, *source, pin, af, level);
  });
  state->routes[channel - 1] = {&port, pin, af};
  port.add_config_listener(1u << pin, [alive, state, channel](int) {
    if (!alive.expired()) state->on_pin_config(channel);
  });
  state->on_pin_config(channel);
}

void Timer::connect_hse32(ClockSignal& hse) {
  if (!state_->layout.hse32_input) throw std::logic_error(spec_.name + " has no HSE / 32 input");
  state_->hse32 = std::make_unique<DividedClockEdges>(hse, kHseDivider);
  state_->hse32->set_enabled(context_.now(), state_->regs.or1 & kOr1Hse32en);
  std::weak_ptr<bool> alive = state_->alive;
  State* state = state_.get();
  hse.add_listener([alive, state](Picoseconds when) {
    if (alive.expired()) return;
    state->hse32->follow_restart(when);
    state->on_clock_change(when);
  });
}

uint32_t Timer::counter_now() const {
  // Although this method is const, reading the count catches up, which can raise flags and pend
  // interrupts.
  return state_->counter_value();
}

bool Timer::running() const {
  return state_->running();
}

}  // namespace sim
