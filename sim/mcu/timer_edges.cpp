#include "timer_edges.h"

namespace sim {

uint64_t PinEdges::edges_until(Picoseconds, EdgeKind kind) const {
  switch (kind) {
    case EdgeKind::Rising:
      return rising_;
    case EdgeKind::Falling:
      return falling_;
    case EdgeKind::Both:
      return rising_ + falling_;
  }
  return 0;
}

void DividedClockEdges::set_enabled(Picoseconds now, bool enabled) {
  if (enabled == enabled_) return;
  if (enabled) {
    clock_base_ = clock_.edges_until(now);
  } else {
    transitions_before_ = transitions_until(now);
  }
  enabled_ = enabled;
}

void DividedClockEdges::follow_restart(Picoseconds when) {
  const uint64_t clock_edges = clock_.edges_until(when);
  if (!enabled_ || clock_edges >= clock_base_) return;
  clock_base_ = clock_edges;
}

uint64_t DividedClockEdges::transitions_until(Picoseconds t) const {
  if (!enabled_) return transitions_before_;
  const uint64_t clock_edges = clock_.edges_until(t);
  const uint64_t since_enable = clock_edges > clock_base_ ? clock_edges - clock_base_ : 0;
  return transitions_before_ + since_enable / half_period_;
}

uint64_t DividedClockEdges::edges_until(Picoseconds t, EdgeKind kind) const {
  const uint64_t transitions = transitions_until(t);
  switch (kind) {
    case EdgeKind::Rising:
      return transitions / 2;
    case EdgeKind::Falling:
      return (transitions + 1) / 2;
    case EdgeKind::Both:
      return transitions;
  }
  return 0;
}

std::optional<Picoseconds> DividedClockEdges::time_of_edge(uint64_t n, EdgeKind kind) const {
  if (!enabled_) return std::nullopt;
  uint64_t transition = n;
  if (kind == EdgeKind::Rising) transition = 2 * n;
  if (kind == EdgeKind::Falling) transition = n == 0 ? 0 : 2 * n - 1;
  if (transition <= transitions_before_) return clock_.time_of_edge(clock_base_);
  return clock_.time_of_edge(clock_base_ + (transition - transitions_before_) * half_period_);
}

}  // namespace sim
