// The core as the simulation sees it. The firmware runs natively; every board
// call (register access, intrinsic) charges cycles of the current core clock,
// delivers the events due by then, and takes a pending interrupt that outranks
// the running priority by calling its handler right there, nested by priority.
// WFI jumps to the next event. Exception entry and return charge their cycles.
//
// A board call when nothing is due and nothing is pending adds its precomputed
// cost to the time and moves the event clock along; only then does it look
// further.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>

#include "clock_signal.h"
#include "event_queue.h"
#include "hardware_log.h"
#include "nvic.h"

namespace sim {

// Simulated time in whole picoseconds and the 2^-32 ps below them, kept apart:
// the picoseconds, read at every board call, are then one plain load of what
// the last store wrote, not a load across the halves of a 128-bit number.
class FineClock {
 public:
  Picoseconds ps() const { return ps_; }
  u128 fine() const { return (u128(ps_) << 32) | fraction_; }
  void set(u128 t) {
    ps_ = static_cast<Picoseconds>(t >> 32);
    fraction_ = static_cast<uint32_t>(t);
  }
  void add(u128 span) { set(fine() + span); }

 private:
  Picoseconds ps_ = 0;
  uint64_t fraction_ = 0;
};

struct CpuCosts {
  unsigned register_access = 10;
  unsigned intrinsic = 2;
  unsigned exception_entry = 12;
  unsigned exception_return = 10;
};

// What a stretch of execution costs, in cycles of the core clock.
enum class Cost : uint8_t { RegisterAccess, Intrinsic, ExceptionEntry, ExceptionReturn };

class Cpu {
 public:
  using Handler = void (*)();
  using DeadlineHandler = std::function<void()>;
  // Simulated time in 2^-32 ps: a cycle of the core clock is no whole picosecond.
  using FineTime = u128;

  Cpu(EventQueue& events, Nvic& nvic, ClockSignal& core_clock, HardwareLog& log);

  void reset();
  void set_costs(const CpuCosts& costs);
  const CpuCosts& costs() const { return costs_; }
  void set_vector(int exception, Handler handler) { vectors_[exception] = handler; }

  Picoseconds now() const { return clock_.ps(); }
  FineTime fine_now() const { return clock_.fine(); }
  // What one cost amounts to at the core clock in force, in 2^-32 ps (0: clock stopped).
  FineTime cost_of(Cost cost) const { return cost_q32_[static_cast<size_t>(cost)]; }

  // Called when simulated time reaches the deadline; must move the deadline
  // (the firmware thread hands over) or leave by throwing (a test's budget).
  void set_deadline(Picoseconds deadline) { deadline_ = deadline; }
  Picoseconds deadline() const { return deadline_; }
  void on_deadline(DeadlineHandler handler) { on_deadline_ = std::move(handler); }

  // One board call of the given cost (a register access or an intrinsic).
  void board_call(Cost cost) {
    count_board_call();
    ++calls_of_[static_cast<size_t>(cost)];
    clock_.add(cost_of(cost));
    const Picoseconds t = now();
    if (quiet_until(t)) [[likely]] {
      events_.advance_idle(t);
    } else {
      catch_up_slowly();
    }
    if (nvic_.any_pending_enabled()) [[unlikely]]
      take_interrupts();
  }
  void wait_for_interrupt();
  // A busy wait of `span` without the timer it would poll: time moves on as
  // in a loop of board calls, due events are delivered and interrupts taken
  // at their time, the deadline is checked.
  void busy_wait(Picoseconds span);
  // Another core (the image emulator) enters exceptions itself: board calls and
  // WFI then leave pending exceptions to it.
  void set_external_exceptions(bool on) { external_exceptions_ = on; }
  // That core ran `cycles` cycles of the core clock: time moves on, due events
  // are delivered, the deadline is checked.
  void run_cycles(uint64_t cycles);
  // That core waits (WFI, lock-up): time moves on to `t` if later, due events come.
  void advance_to(Picoseconds t);
  // One cycle of the core clock in ps, rounded down (0: the clock stands still).
  Picoseconds cycle_ps() const { return static_cast<Picoseconds>(period_q32_ >> 32); }
  // The same in 2^-32 ps.
  uint64_t cycle_q32() const { return period_q32_; }
  bool primask() const { return primask_; }
  void set_primask(bool masked) { primask_ = masked; }

  // What a stretch of execution did, for the skips: board calls of each cost,
  // and anything that is not a plain repeatable call (an event delivered, the
  // deadline, an exception, a WFI, a register write).
  uint64_t calls_of(Cost cost) const { return calls_of_[static_cast<size_t>(cost)]; }
  uint64_t disturbances() const { return disturbances_; }
  void disturb() { ++disturbances_; }
  // The part of them that the firmware sees: an exception, a WFI, a register
  // write. Events delivered between its reads change only what it may read next.
  uint64_t effects() const { return effects_; }
  // The exceptions taken lately: which, and after how many board calls.
  struct TakenException {
    int exception;
    uint64_t board_call;
  };
  static constexpr size_t kTakenKept = 8;
  uint64_t exceptions_taken() const { return exceptions_taken_; }
  // One of the last kTakenKept exceptions, by its index in exceptions_taken().
  const TakenException& taken(uint64_t index) const { return taken_[index % kTakenKept]; }
  void note_effect() {
    ++effects_;
    disturb();
  }
  // Runs on as if a stretch of `accesses` register accesses and `intrinsics`
  // intrinsics repeated as often as it fits wholly before `horizon` (no call of
  // it at or after it), each repeat charged; returns the repeats.
  uint64_t repeat_before(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics);
  // The same for a stretch of the other core: `cycles` cycles of its own
  // instructions and `accesses` register accesses.
  uint64_t repeat_cycles_before(Picoseconds horizon, uint64_t cycles, uint64_t accesses);
  // How many such repeats would fit, without running on; whether `repeats` of them fit.
  uint64_t repeats_fitting(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics) const;
  bool repeats_fit(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics,
                   uint64_t repeats) const;

  // Progress seen by the watchdog, and the last register touched.
  uint64_t board_calls() const { return board_calls_.load(std::memory_order_relaxed); }
  void note_access(uint32_t address, bool write) {
    last_address_.store(address, std::memory_order_relaxed);
    last_was_write_.store(write, std::memory_order_relaxed);
  }
  uint32_t last_address() const { return last_address_.load(std::memory_order_relaxed); }
  bool last_was_write() const { return last_was_write_.load(std::memory_order_relaxed); }

 private:
  // One writer (the firmware side), so a plain relaxed store suffices for the watchdog.
  void count_board_call() {
    board_calls_.store(board_calls_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  FineTime cost_of_stretch(uint64_t accesses, uint64_t intrinsics) const;
  uint64_t repeats_of(Picoseconds horizon, FineTime per_repeat) const;
  // Moves time and the counts of calls on by whole repeats of a stretch.
  void run_repeats(uint64_t repeats, FineTime per_repeat, uint64_t accesses, uint64_t intrinsics);
  // After the cost is added: events due, a stopped clock, the deadline.
  void catch_up_slowly();
  // The next event or the deadline, whichever comes first.
  Picoseconds next_stop() const { return std::min(events_.next_due(), deadline_); }
  // Nothing to deliver, check or catch up with up to `t`: time may simply move on to it.
  bool quiet_until(Picoseconds t) const {
    return t < next_stop() && t >= events_.now() && !stopped_;
  }
  // Events due by now (or, with the clock stopped, at the next one), in order.
  void deliver_due();
  void charge(Cost cost);
  void sync_to_queue();
  void check_deadline();
  void take_interrupts();
  void run_exception(int exception);
  void update_period(Picoseconds when);

  EventQueue& events_;
  Nvic& nvic_;
  ClockSignal& core_clock_;
  HardwareLog& log_;
  CpuCosts costs_;
  std::array<Handler, kExceptionCount> vectors_{};

  FineClock clock_;
  uint64_t period_q32_ = 0;  // one core clock cycle in 2^-32 ps; 0 = clock stopped
  std::array<FineTime, 4> cost_q32_{};
  std::array<uint64_t, 2> calls_of_{};  // register accesses, intrinsics
  uint64_t disturbances_ = 0;
  uint64_t effects_ = 0;
  uint64_t exceptions_taken_ = 0;
  std::array<TakenException, kTakenKept> taken_{};
  bool stopped_ = true;
  bool primask_ = false;
  bool external_exceptions_ = false;
  Picoseconds deadline_ = kNever;
  DeadlineHandler on_deadline_;
  std::atomic<uint64_t> board_calls_{0};
  std::atomic<uint32_t> last_address_{0};
  std::atomic<bool> last_was_write_{false};
  bool reported_stopped_clock_ = false;
};

}  // namespace sim
