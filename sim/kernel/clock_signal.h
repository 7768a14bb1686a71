// A periodic signal evaluated lazily from time: oscillators, the system clock,
// PLL outputs and dividers. Its phase is continuous across changes of rate, so
// an edge count taken before and after a change stays consistent. Nothing is
// ticked; listeners are told when the future of the signal changes so that they
// can reschedule what they predicted from it.
#pragma once

#include <optional>

#include "sim_time.h"
#include "time_listeners.h"

namespace sim {

class ClockSignal {
 public:
  using Listener = TimeListeners::Listener;

  // `initial_phase` is the part of a cycle (in 1e-18 cycles) already elapsed at time 0.
  explicit ClockSignal(uint64_t initial_phase = 0) : phase_(initial_phase) {}

  Rate rate() const { return rate_; }
  double hz() const { return rate_.hz(); }
  bool running() const { return !rate_.stopped(); }

  // Rising edges (whole cycles) since time 0 up to and including `t` (t >= last change).
  uint64_t edges_until(Picoseconds t) const { return whole_cycles(phase_at(t)); }
  // Earliest time at which the edge count reaches `edge`, if the signal runs.
  std::optional<Picoseconds> time_of_edge(uint64_t edge) const;
  // Phase in 1e-18 cycles at `t`.
  u128 phase_at(Picoseconds t) const { return phase_ + u128(t - since_) * rate_.micro_hz(); }

  // Changes the rate at `when`, keeping the phase; listeners are told.
  void set_rate(Picoseconds when, Rate rate);
  // Restarts counting: the edge count becomes 0 with the given phase fraction.
  void restart(Picoseconds when, Rate rate, uint64_t phase_fraction = 0);

  // Returns a handle for remove_listener.
  size_t add_listener(Listener listener) { return listeners_.add(std::move(listener)); }
  void remove_listener(size_t handle) { listeners_.remove(handle); }

 private:
  void notify(Picoseconds when) { listeners_.notify(when); }

  Picoseconds since_ = 0;
  u128 phase_ = 0;
  Rate rate_;
  TimeListeners listeners_;
};

}  // namespace sim
