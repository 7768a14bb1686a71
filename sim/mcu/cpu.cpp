/*
 * Turns what the firmware does into elapsed time and keeps the event queue in step with it. Costs
 * in core cycles are added to a clock that counts in 2^-32 ps; the queue then delivers what has
 * come due, which may make exceptions pending. Waits jump from one stop to the next and take those
 * exceptions, whose handlers advance the same clock. Repeated stretches that end before a given
 * horizon are added in one step, without delivering events.
 */
#include "cpu.h"

#include <string>

namespace sim {

Cpu::Cpu(EventQueue& events, Nvic& nvic, ClockSignal& core_clock, HardwareLog& log)
    : events_(events), nvic_(nvic), core_clock_(core_clock), log_(log) {
  core_clock_.add_listener([this](Picoseconds when) { update_period(when); });
  update_period(0);
}

void Cpu::reset() {
  clock_.set(0);
  primask_ = false;
  deadline_ = kNever;
  reported_stopped_clock_ = false;
  update_period(0);
}

void Cpu::set_costs(const CpuCosts& costs) {
  costs_ = costs;
  update_period(now());
}

// The period is 1e18 / micro-hertz in picoseconds, kept with 32 fraction bits. At 170 MHz it is
// about 5882.35 ps; whole picoseconds would lose some 353 ns over a million cycles. A stopped
// clock gives period 0, and so costs of 0.
void Cpu::update_period(Picoseconds) {
  const uint64_t rate = core_clock_.rate().micro_hz();
  period_q32_ = rate == 0 ? 0 : static_cast<uint64_t>((u128(kPhasePerCycle) << 32) / rate);
  stopped_ = period_q32_ == 0;
  const std::array<unsigned, 4> cycles{costs_.register_access, costs_.intrinsic,
                                       costs_.exception_entry, costs_.exception_return};
  for (size_t i = 0; i < cycles.size(); ++i) cost_q32_[i] = u128(period_q32_) * cycles[i];
}

void Cpu::sync_to_queue() {
  const u128 queue_time = u128(events_.now()) << 32;
  // Only moves forward: within the same picosecond the clock keeps its fraction.
  if (queue_time > clock_.fine()) clock_.set(queue_time);
}

void Cpu::deliver_due() {
  if (stopped_) {
    // No core clock: the core stands still until an event restarts its clock.
    if (!reported_stopped_clock_)
      log_.fault(now(), "core-clock-stopped", "the system clock source has no signal");
    reported_stopped_clock_ = true;
    // Costs are 0 while the clock is stopped, so without this jump a polling loop would never
    // reach the event that restarts it.
    const Picoseconds next = next_stop();
    if (next != kNever && next > now()) clock_.set(u128(next) << 32);
  }
  events_.advance_to(now());
  sync_to_queue();
}

void Cpu::catch_up_slowly() {
  disturb();
  deliver_due();
  check_deadline();
}

void Cpu::charge(Cost cost) {
  clock_.add(cost_of(cost));
  deliver_due();
}

Cpu::FineTime Cpu::cost_of_stretch(uint64_t accesses, uint64_t intrinsics) const {
  return FineTime(accesses) * cost_of(Cost::RegisterAccess) +
         FineTime(intrinsics) * cost_of(Cost::Intrinsic);
}

// Counts the repeats that end strictly before the horizon. From 10 ps with a horizon of 100 ps and
// 30 ps per repeat the result is 2, as a third would end on the horizon itself.
uint64_t Cpu::repeats_of(Picoseconds horizon, FineTime per_repeat) const {
  if (stopped_ || horizon == 0) return 0;
  const FineTime limit = FineTime(horizon) << 32;  // the last call of a repeat lies below it
  // Below a picosecond per repeat, or beyond 2^32 ps, is no stretch of firmware.
  const FineTime now = clock_.fine();
  // The last test keeps the subtraction below from wrapping. A divisor of at least 2^32 keeps the
  // quotient within 64 bits, as the dividend is below 2^96.
  if (per_repeat >> 32 == 0 || per_repeat >> 64 != 0 || now + per_repeat >= limit) return 0;
  return narrow_quotient(limit - 1 - now, static_cast<uint64_t>(per_repeat));
}

uint64_t Cpu::repeats_fitting(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics) const {
  return repeats_of(horizon, cost_of_stretch(accesses, intrinsics));
}

bool Cpu::repeats_fit(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics,
                      uint64_t repeats) const {
  if (stopped_ || horizon == 0) return false;
  const FineTime limit = FineTime(horizon) << 32;
  const FineTime needed = FineTime(repeats) * cost_of_stretch(accesses, intrinsics);
  const FineTime now = clock_.fine();
  // The same bound as in repeats_of, without a division; limit > now comes first because the
  // unsigned difference would wrap.
  return limit > now && limit - 1 - now >= needed;
}

// Books the time and call counts of all repeats at once. The queue is moved without delivering
// anything, so no event may be due up to the new time.
void Cpu::run_repeats(uint64_t repeats, FineTime per_repeat, uint64_t accesses,
                      uint64_t intrinsics) {
  clock_.add(FineTime(repeats) * per_repeat);
  calls_of_[0] += repeats * accesses;
  calls_of_[1] += repeats * intrinsics;
  // A separate load and store, so only one thread may write this counter.
  board_calls_.store(board_calls() + repeats * (accesses + intrinsics), std::memory_order_relaxed);
  events_.advance_idle(now());
}

uint64_t Cpu::repeat_before(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics) {
  const FineTime per_repeat = cost_of_stretch(accesses, intrinsics);
  const uint64_t repeats = repeats_of(horizon, per_repeat);
  run_repeats(repeats, per_repeat, accesses, intrinsics);
  return repeats;
}

uint64_t Cpu::repeat_cycles_before(Picoseconds horizon, uint64_t cycles, uint64_t accesses) {
  // The plain cycles add time but no board calls.
  const FineTime per_repeat = FineTime(period_q32_) * cycles + cost_of_stretch(accesses, 0);
  const uint64_t repeats = repeats_of(horizon, per_repeat);
  run_repeats(repeats, per_repeat, accesses, 0);
  return repeats;
}

void Cpu::check_deadline() {
  while (now() >= deadline_) {
    if (!on_deadline_) {
      deadline_ = kNever;
      break;
    }
    // The handler must move the deadline past now or throw; otherwise it is called again at the
    // same time.
    on_deadline_();
  }
}

void Cpu::wait_for_interrupt() {
  count_board_call();
  note_effect();
  charge(Cost::Intrinsic);
  // The wake-up test does not look at primask_; that is applied only when the exceptions are
  // taken. With nothing left to wait for, the wait ends without an interrupt.
  while (!nvic_.any_pending_enabled()) {
    const Picoseconds next = next_stop();
    if (next == kNever) break;
    if (next > now()) clock_.set(u128(next) << 32);
    events_.advance_to(now());
    sync_to_queue();
    check_deadline();
  }
  take_interrupts();
}

void Cpu::busy_wait(Picoseconds span) {
  count_board_call();
  note_effect();
  // The end is fixed up front, so handlers run within the wait use up part of it: a 1000 ps wait
  // with a 300 ps handler still ends at 1000 ps, unless a handler runs past that.
  const FineTime end = clock_.fine() + (FineTime(span) << 32);
  const Picoseconds end_ps = static_cast<Picoseconds>(end >> 32);
  if (quiet_until(end_ps)) [[likely]] {
    // Nothing due within the wait: what the loop below would do in one step.
    clock_.set(end);
    disturb();
    events_.advance_idle(end_ps);
    if (nvic_.any_pending_enabled()) take_interrupts();
    return;
  }
  for (;;) {
    const Picoseconds next = next_stop();
    const FineTime step_end = next == kNever ? end : std::min(end, FineTime(next) << 32);
    if (step_end > clock_.fine()) clock_.set(step_end);
    catch_up_slowly();
    take_interrupts();
    if (clock_.fine() >= end) return;
  }
}

void Cpu::run_cycles(uint64_t cycles) {
  clock_.add(FineTime(period_q32_) * cycles);
  const Picoseconds t = now();
  if (quiet_until(t)) {
    events_.advance_idle(t);
  } else {
    catch_up_slowly();
  }
}

void Cpu::advance_to(Picoseconds t) {
  if ((u128(t) << 32) > clock_.fine()) clock_.set(u128(t) << 32);
  deliver_due();
}

void Cpu::take_interrupts() {
  if (external_exceptions_) return;
  while (auto exception = nvic_.next_to_take(primask_)) run_exception(*exception);
}

void Cpu::run_exception(int exception) {
  note_effect();
  // A ring: once kTakenKept entries are filled, the oldest is overwritten.
  taken_[exceptions_taken_++ % kTakenKept] = {exception, board_calls()};
  nvic_.activate(exception);
  // Deactivated however the handler ends: a budget or a power-off thrown inside
  // it would otherwise leave it active, and the exception and every one of the
  // same or lower priority would never be taken again.
  struct Deactivation {
    Nvic& nvic;
    int exception;
    ~Deactivation() { nvic.deactivate(exception); }
  } const deactivation{nvic_, exception};
  // Charged after activation, so events delivered during the entry already find the exception
  // active.
  charge(Cost::ExceptionEntry);
  if (Handler handler = vectors_[exception]) {
    handler();
  } else {
    log_.fault(now(), "unhandled-exception",
               "exception " + std::to_string(exception) + " has no handler");
  }
  charge(Cost::ExceptionReturn);
}

}  // namespace sim
