// The core as the simulation sees it. The firmware runs natively; every board
// call (register access, intrinsic) charges cycles of the current core clock,
// delivers the events due by then, and takes a pending interrupt that outranks
// the running priority by calling its handler right there, nested by priority.
// WFI jumps to the next event. Exception entry and return charge their cycles.
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include "clock_signal.h"
#include "event_queue.h"
#include "hardware_log.h"
#include "nvic.h"

namespace sim {

struct CpuCosts {
  unsigned register_access = 10;
  unsigned intrinsic = 2;
  unsigned exception_entry = 12;
  unsigned exception_return = 10;
};

class Cpu {
 public:
  using Handler = void (*)();
  using DeadlineHandler = std::function<void()>;

  Cpu(EventQueue& events, Nvic& nvic, ClockSignal& core_clock, HardwareLog& log);

  void reset();
  void set_costs(const CpuCosts& costs) { costs_ = costs; }
  const CpuCosts& costs() const { return costs_; }
  void set_vector(int exception, Handler handler) { vectors_[exception] = handler; }

  Picoseconds now() const { return static_cast<Picoseconds>(time_q32_ >> 32); }

  // Called when simulated time reaches the deadline; must move the deadline
  // (the firmware thread hands over) or leave by throwing (a test's budget).
  void set_deadline(Picoseconds deadline) { deadline_ = deadline; }
  Picoseconds deadline() const { return deadline_; }
  void on_deadline(DeadlineHandler handler) { on_deadline_ = std::move(handler); }

  // One board call of the given cost.
  void board_call(unsigned cycles);
  void wait_for_interrupt();
  bool primask() const { return primask_; }
  void set_primask(bool masked);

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
  void charge(unsigned cycles);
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

  u128 time_q32_ = 0;        // simulated time in 2^-32 ps
  uint64_t period_q32_ = 0;  // one core clock cycle in 2^-32 ps; 0 = clock stopped
  bool primask_ = false;
  Picoseconds deadline_ = kNever;
  DeadlineHandler on_deadline_;
  std::atomic<uint64_t> board_calls_{0};
  std::atomic<uint32_t> last_address_{0};
  std::atomic<bool> last_was_write_{false};
  bool reported_stopped_clock_ = false;
};

}  // namespace sim
