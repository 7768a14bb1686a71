// A digital signal that a device computes from time instead of driving it edge
// by edge: a fast clock on a pin. It starts low at time 0, so its transitions
// alternate rising, falling, rising, ... Listeners are told when its future
// changes (retuned, switched on or off, restarted at power-on) so that users
// can predict afresh what they worked out from it.
#pragma once

#include <cstddef>

#include "edge_source.h"
#include "time_listeners.h"

namespace sim {

class EdgeSignal : public EdgeSource {
 public:
  using Listener = TimeListeners::Listener;

  // Transitions up to and including `t` (t not before the last change).
  virtual uint64_t transitions_until(Picoseconds t) const = 0;
  // Earliest time at which the transition count reaches `n`, if it will.
  virtual std::optional<Picoseconds> time_of_transition(uint64_t n) const = 0;
  // Transitions per second in force (stopped when the signal stands).
  virtual Rate transition_rate() const = 0;

  bool level_at(Picoseconds t) const { return transitions_until(t) % 2 == 1; }
  // Rate of the edges of one kind: half the transition rate for rising or falling.
  Rate edge_rate(EdgeKind kind) const;

  uint64_t edges_until(Picoseconds t, EdgeKind kind) const final;
  std::optional<Picoseconds> time_of_edge(uint64_t n, EdgeKind kind) const final;

  // Returns a handle for remove_listener.
  size_t add_listener(Listener listener) { return listeners_.add(std::move(listener)); }
  void remove_listener(size_t handle) { listeners_.remove(handle); }

 protected:
  void notify(Picoseconds when) const { listeners_.notify(when); }

 private:
  TimeListeners listeners_;
};

}  // namespace sim
