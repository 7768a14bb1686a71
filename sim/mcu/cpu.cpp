#include "cpu.h"

#include <string>

namespace sim {

Cpu::Cpu(EventQueue& events, Nvic& nvic, ClockSignal& core_clock, HardwareLog& log)
    : events_(events), nvic_(nvic), core_clock_(core_clock), log_(log) {
  core_clock_.add_listener([this](Picoseconds when) { update_period(when); });
  update_period(0);
}

void Cpu::reset() {
  time_q32_ = 0;
  primask_ = false;
  deadline_ = kNever;
  reported_stopped_clock_ = false;
  update_period(0);
}

void Cpu::update_period(Picoseconds) {
  const uint64_t rate = core_clock_.rate().micro_hz();
  period_q32_ = rate == 0 ? 0 : static_cast<uint64_t>((u128(kPhasePerCycle) << 32) / rate);
}

void Cpu::sync_to_queue() {
  const u128 queue_time = u128(events_.now()) << 32;
  if (queue_time > time_q32_) time_q32_ = queue_time;
}

void Cpu::charge(unsigned cycles) {
  if (period_q32_ == 0) {
    // No core clock: the core stands still until an event restarts its clock.
    if (!reported_stopped_clock_)
      log_.fault(now(), "core-clock-stopped", "the system clock source has no signal");
    reported_stopped_clock_ = true;
    const Picoseconds next = events_.next_due() < deadline_ ? events_.next_due() : deadline_;
    if (next != kNever && next > now()) time_q32_ = u128(next) << 32;
  } else {
    time_q32_ += u128(period_q32_) * cycles;
  }
  events_.advance_to(now());
  sync_to_queue();
}

void Cpu::check_deadline() {
  while (now() >= deadline_) {
    if (!on_deadline_) {
      deadline_ = kNever;
      break;
    }
    on_deadline_();
  }
}

void Cpu::board_call(unsigned cycles) {
  count_board_call();
  charge(cycles);
  check_deadline();
  take_interrupts();
}

void Cpu::wait_for_interrupt() {
  count_board_call();
  charge(costs_.intrinsic);
  while (!nvic_.any_pending_enabled()) {
    const Picoseconds next = events_.next_due() < deadline_ ? events_.next_due() : deadline_;
    if (next == kNever) break;
    if (next > now()) time_q32_ = u128(next) << 32;
    events_.advance_to(now());
    sync_to_queue();
    check_deadline();
  }
  take_interrupts();
}

void Cpu::set_primask(bool masked) {
  primask_ = masked;
}

void Cpu::take_interrupts() {
  while (auto exception = nvic_.next_to_take(primask_)) run_exception(*exception);
}

void Cpu::run_exception(int exception) {
  nvic_.activate(exception);
  // Deactivated however the handler ends: a budget or a power-off thrown inside
  // it would otherwise leave it active, and the exception and every one of the
  // same or lower priority would never be taken again.
  struct Deactivation {
    Nvic& nvic;
    int exception;
    ~Deactivation() { nvic.deactivate(exception); }
  } const deactivation{nvic_, exception};
  charge(costs_.exception_entry);
  if (Handler handler = vectors_[exception]) {
    handler();
  } else {
    log_.fault(now(), "unhandled-exception",
               "exception " + std::to_string(exception) + " has no handler");
  }
  charge(costs_.exception_return);
}

}  // namespace sim
