/*
 * Turns a signal's transition count into counts and times of rising, falling or both edges,
 * relying on transitions that alternate and begin with a rise.
 */
#include "edge_signal.h"

namespace sim {

Rate EdgeSignal::edge_rate(EdgeKind kind) const {
  const Rate transitions = transition_rate();
  return kind == EdgeKind::Both ? transitions : transitions.scaled(1, 2);
}

uint64_t EdgeSignal::edges_until(Picoseconds t, EdgeKind kind) const {
  const uint64_t transitions = transitions_until(t);
  switch (kind) {
    case EdgeKind::Rising:
      // From low, five transitions are three rises and two falls.
      return (transitions + 1) / 2;
    case EdgeKind::Falling:
      return transitions / 2;
    case EdgeKind::Both:
      return transitions;
  }
  return 0;
}

std::optional<Picoseconds> EdgeSignal::time_of_edge(uint64_t n, EdgeKind kind) const {
  // Handled first because 2 * n - 1 would wrap for zero.
  if (n == 0) return time_of_transition(0);
  switch (kind) {
    case EdgeKind::Rising:
      return time_of_transition(2 * n - 1);
    case EdgeKind::Falling:
      return time_of_transition(2 * n);
    case EdgeKind::Both:
      return time_of_transition(n);
  }
  return std::nullopt;
}

}  // namespace sim
