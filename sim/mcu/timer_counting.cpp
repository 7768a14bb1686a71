// Counting, compare and capture of the timer model: the counter as a function
// of its source's edge count, stepped exactly at each wrap and compare match,
// and the input channels with their prescalers.
#include <algorithm>
#include <bit>

#include "timer_state.h"

namespace sim {
using namespace timer_detail;

// ---------------------------------------------------------------- counting

void Timer::State::anchor_now() {
  const uint64_t source = source_now();
  time_base.anchor(source, time_base.value(source), time_base.prescaler_position(source));
}

std::optional<CounterStep> Timer::State::next_step() const {
  if (!time_base.running()) return std::nullopt;
  const uint64_t from = time_base.anchored_value();
  // Above ARR (written lower without preload) the counter runs on to its full
  // range and rolls over to 0 without an update event.
  const uint64_t top = from <= arr_active ? arr_active : mask;
  uint64_t target = top + 1;
  for (uint32_t rest = compare_flags; rest != 0; rest &= rest - 1) {
    const uint64_t compare = regs.ccr[std::countr_zero(rest) - 1];
    if (compare > from && compare < target) target = compare;
  }
  const bool wrap = target == top + 1;
  return CounterStep{time_base.source_count_of(target), target, wrap, wrap && top == arr_active};
}

void Timer::State::apply(const CounterStep& step) {
  if (!step.wrap) {
    time_base.anchor(step.source_count, step.value, 0);
    raise_compare_matches(step.value);
    return;
  }
  time_base.anchor(step.source_count, 0, 0);
  if (step.overflow && !(regs.cr1 & kCr1Udis)) {
    load_preloads();
    raise(kUif);
  }
  raise_compare_matches(0);
}

void Timer::State::catch_up() {
  // Nothing changed since the next step was worked out, and it is not due yet.
  if (!steps_changed && context.now() < next_step_at) return;
  // Everything the counter did up to now, in order; each step is re-anchored
  // at its exact source count, so a late catch-up changes no value.
  const uint64_t now = source_now();
  auto step = next_step();
  while (step && step->source_count <= now) {
    apply(*step);
    if (step->wrap) skip_repeated_wraps(step->source_count, now);
    step = next_step();
  }
  schedule_counter_event(step);
}

bool Timer::State::counter_interrupt_enabled() const {
  return (regs.dier & (kUif | compare_flags)) != 0;
}

void Timer::State::skip_repeated_wraps(uint64_t wrapped_at, uint64_t now) {
  // With the preloads in force, every further whole period repeats what the
  // counter did in one period (the same flags): jump over them at once.
  if (arr_active != regs.arr || time_base.divider() != uint64_t{regs.psc} + 1) return;
  const uint64_t period = (uint64_t{arr_active} + 1) * time_base.divider();
  const uint64_t periods = (now - wrapped_at) / period;
  if (periods == 0) return;
  time_base.anchor(wrapped_at + periods * period, 0, 0);
  for (uint32_t rest = compare_flags; rest != 0; rest &= rest - 1) {
    const uint32_t flag = rest & -rest;
    if (regs.ccr[std::countr_zero(flag) - 1] <= arr_active) raise(flag);
  }
}

void Timer::State::schedule_counter_event() {
  schedule_counter_event(next_step());
}

void Timer::State::schedule_counter_event(const std::optional<CounterStep>& step) {
  // When the next step comes (a source driven edge by edge has no known time:
  // its steps come with its edges, which catch up themselves).
  const auto due = step ? counter_stream.time_of(step->source_count) : std::nullopt;
  next_step_at = due.value_or(kNever);
  steps_changed = false;
  // Steps that can raise no interrupt are applied when the timer is next read.
  if (!counter_interrupt_enabled()) {
    counter_event.cancel();
    return;
  }
  counter_event.reschedule(due);
}

uint32_t Timer::State::counter_value() {
  catch_up();
  return static_cast<uint32_t>(time_base.value(source_now()) & mask);
}

void Timer::State::load_preloads() {
  time_base.set_divider(uint64_t{regs.psc} + 1);
  arr_active = regs.arr;
  update_running();
}

void Timer::State::update_generation() {
  // UG restarts counter and prescaler even when UDIS suppresses the update event.
  time_base.anchor(source_now(), 0, 0);
  if (regs.cr1 & kCr1Udis) return;
  load_preloads();
  if (!(regs.cr1 & kCr1Urs)) raise(kUif);
}

void Timer::State::raise(uint32_t flag) {
  regs.sr |= flag;
  if (regs.dier & flag & kInterruptFlags) pend(flag);
}

void Timer::State::pend(uint32_t flag) const {
  const int irq = flag == kUif ? spec.update_irq : spec.capture_irq;
  if (irq >= 0) context.pend_irq(irq);
}

void Timer::State::raise_compare_matches(uint64_t value) {
  for (uint32_t rest = compare_flags; rest != 0; rest &= rest - 1) {
    const uint32_t flag = rest & -rest;
    if (regs.ccr[std::countr_zero(flag) - 1] == value) raise(flag);
  }
}

// ---------------------------------------------------------------- inputs

EdgeKind Timer::State::polarity(unsigned channel) const {
  const uint32_t nibble = ccer_field(channel);
  const bool p = nibble & kCcxp, np = nibble & kCcxnp;
  if (p && np) return EdgeKind::Both;
  return p ? EdgeKind::Falling : EdgeKind::Rising;
}

const EdgeSource* Timer::State::ti_source(unsigned ti) const {
  if (ti == 1 && layout.hse32_input && (regs.tisel & kTiselTi1) == kTi1selHse32) {
    return hse32 ? static_cast<const EdgeSource*>(hse32.get()) : &silent;
  }
  if (signal_pins[ti - 1].signal()) return &signal_pins[ti - 1];
  return &pins[ti - 1];
}

EdgeStream Timer::State::counter_source() const {
  if ((regs.smcr & kSmcrSms) != kSmsExternalClock1) return {&clock_edges, EdgeKind::Rising};
  // External clock mode 1: TI1FP1 or TI2FP2, with the polarity of that channel.
  const uint32_t ts = regs.smcr & kSmcrTs;
  if (ts == kTsTi1fp1) return {ti_source(1), polarity(1)};
  if (ts == kTsTi2fp2) return {ti_source(2), polarity(2)};
  return {};
}

EdgeStream Timer::State::capture_source(unsigned channel) const {
  if (!input_mode(channel) || !channel_enabled(channel)) return {};
  const uint32_t select = input_select(channel);
  const unsigned ti = select == kCcsOwnInput ? channel : neighbour(channel);
  if (select == kCcsTrc || ti > layout.channels) return {};
  return {ti_source(ti), polarity(channel)};
}

void Timer::State::refresh_inputs() {
  refresh_counter_source();
  for (unsigned channel = 1; channel <= layout.channels; ++channel) refresh_channel(channel);
  note_fast_inputs();
}

void Timer::State::refresh_counter_source() {
  const EdgeStream wanted = counter_source();
  if (wanted == counter_stream) return;
  const uint64_t old_source = source_now();
  const uint64_t value = time_base.value(old_source);
  const uint64_t position = time_base.prescaler_position(old_source);
  counter_stream = wanted;
  time_base.anchor(source_now(), value, position);
}

void Timer::State::refresh_channel(unsigned channel) {
  CaptureChannel& state = channels[channel - 1];
  const EdgeStream wanted = capture_source(channel);
  if (!wanted) {
    state.stream = {};
    state.event.cancel();
    return;
  }
  // The input prescaler starts afresh when the channel is enabled; a change of
  // input, polarity or ratio while enabled keeps its position. A capture due at
  // this very instant (its event not yet delivered) stays due: nothing remains.
  const uint64_t ratio = input_prescaler(channel);
  uint64_t remaining = ratio;
  if (state.stream) {
    remaining = std::min(state.next_count - state.stream.count(context.now()), ratio);
  }
  state.stream = wanted;
  state.next_count = wanted.count(context.now()) + remaining;
  schedule_capture(channel);
}

void Timer::State::schedule_capture(unsigned channel) {
  CaptureChannel& state = channels[channel - 1];
  // Branching on the time here keeps it in registers (a pin gives none: most often).
  if (const auto due = state.stream.time_of(state.next_count)) {
    state.event.reschedule(*due);
  } else {
    state.event.cancel();
  }
}

void Timer::State::check_capture(unsigned channel) {
  CaptureChannel& state = channels[channel - 1];
  if (!state.stream) return;
  const uint64_t seen = state.stream.count(context.now());
  if (seen >= state.next_count) {
    const uint64_t ratio = input_prescaler(channel);
    state.next_count += ratio * ((seen - state.next_count) / ratio + 1);
    capture(channel);
  }
  schedule_capture(channel);
}

void Timer::State::capture(unsigned channel) {
  catch_up();
  regs.ccr[channel - 1] = static_cast<uint32_t>(time_base.value(source_now()) & mask);
  if (regs.sr & cc_flag(channel)) regs.sr |= overcapture_flag(channel);
  raise(cc_flag(channel));
}

void Timer::State::on_pin_change(unsigned ti, const GpioPort& port, int pin, uint32_t af,
                                 bool level) {
  // The timer sees the pin only through its alternate function.
  if (!port.in_alternate_function(pin, af)) return;
  PinEdges& input = pins[ti - 1];
  input.record(level);
  if (counter_stream.source == &input) {
    steps_changed = true;
    catch_up();
  }
  for (unsigned channel = 1; channel <= layout.channels; ++channel) {
    if (channels[channel - 1].stream.source == &input) check_capture(channel);
  }
}

void Timer::State::on_clock_change(Picoseconds when) {
  // The future of a clock changed (rate, stop, restart): predict afresh.
  steps_changed = true;
  follow_timer_clock();
  time_base.follow_restart(counter_stream.count(std::max(when, context.now())));
  schedule_counter_event();
  for (unsigned channel = 1; channel <= layout.channels; ++channel) schedule_capture(channel);
}

}  // namespace sim
