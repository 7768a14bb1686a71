/*
 * Counts the edges of a timer's inputs, and predicts when a given edge comes, for pins recorded
 * level by level, a divided clock and signals computed from time. Totals are cumulative, because
 * the timer works with differences between them. Before an input is switched, stopped or given
 * another ratio, its total is therefore frozen under the old settings, and counting resumes from a
 * new base taken under the new ones. The count and time functions are inverses and must be changed
 * together.
 */
#include "timer_edges.h"

#include <algorithm>

namespace sim {

// The time is ignored: the result is what has been recorded so far, so it is right only for the
// present.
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
    // The divider starts its first half period at this instant, whatever the clock counted before.
    clock_base_ = clock_.edges_until(now);
  } else {
    // Must run while enabled_ is still true, or transitions_until() would return the old total. An
    // unfinished half period is dropped.
    transitions_before_ = transitions_until(now);
  }
  enabled_ = enabled;
}

// A clock count below the base means that the clock began counting again. Without lowering the
// base, no transition would be seen until the count had passed its old value.
void DividedClockEdges::follow_restart(Picoseconds when) {
  const uint64_t clock_edges = clock_.edges_until(when);
  if (!enabled_ || clock_edges >= clock_base_) return;
  clock_base_ = clock_edges;
}

uint64_t DividedClockEdges::transitions_until(Picoseconds t) const {
  if (!enabled_) return transitions_before_;
  const uint64_t clock_edges = clock_.edges_until(t);
  const uint64_t since_enable = clock_edges > clock_base_ ? clock_edges - clock_base_ : 0;
  // With a half period of 16 and a base of 100, clock count 147 gives 2 transitions and 148 gives
  // 3.
  return transitions_before_ + since_enable / half_period_;
}

uint64_t DividedClockEdges::edges_until(Picoseconds t, EdgeKind kind) const {
  const uint64_t transitions = transitions_until(t);
  switch (kind) {
    case EdgeKind::Rising:
      return transitions / 2;
    case EdgeKind::Falling:
      // Transitions alternate, starting with a falling one: 3 transitions are 2 falling and 1
      // rising.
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
  // Inverse of the count above: the second falling edge is transition 3, the second rising edge
  // transition 4.
  if (kind == EdgeKind::Falling) transition = n == 0 ? 0 : 2 * n - 1;
  // Transitions of earlier runs have no stored time, so the clock edge that began the present run
  // stands for them.
  if (transition <= transitions_before_) return clock_.time_of_edge(clock_base_);
  return clock_.time_of_edge(clock_base_ + (transition - transitions_before_) * half_period_);
}

void SignalPinEdges::set_input(Picoseconds now, const EdgeSignal* signal, bool connected) {
  if (signal == signal_ && connected == connected_) return;
  // Must use the old signal and connection; rebase() then starts from the new ones.
  freeze(now);
  signal_ = signal;
  connected_ = connected;
  rebase(now);
}

bool SignalPinEdges::follow_timer_clock(Picoseconds now, Rate timer_clock) {
  std::array<uint64_t, 3> wanted{1, 1, 1};
  for (EdgeKind kind : {EdgeKind::Rising, EdgeKind::Falling, EdgeKind::Both}) {
    // Keeps a ratio of 1 and avoids dividing by a stopped clock's zero rate.
    if (!signal_ || timer_clock.stopped()) continue;
    const u128 needed = u128(3) * signal_->edge_rate(kind).micro_hz();
    const uint64_t clock = timer_clock.micro_hz();
    // Rounded up: 10 MHz of edges on a 16 MHz timer clock need 30 / 16, so every second edge
    // counts.
    if (needed > clock) wanted[index(kind)] = static_cast<uint64_t>((needed + clock - 1) / clock);
  }
  bool changed = false;
  for (size_t i = 0; i < counts_.size(); ++i) changed |= counts_[i].every != wanted[i];
  if (!changed) return false;
  // Edges up to now are counted with the old ratio before it is replaced.
  freeze(now);
  for (size_t i = 0; i < counts_.size(); ++i) counts_[i].every = wanted[i];
  rebase(now);
  return true;
}

void SignalPinEdges::follow_restart(Picoseconds now) {
  if (!live()) return;
  for (EdgeKind kind : {EdgeKind::Rising, EdgeKind::Falling, EdgeKind::Both}) {
    Count& count = counts_[index(kind)];
    // The base only moves down, so a signal that did not restart is unaffected.
    count.signal_base = std::min(count.signal_base, signal_->edges_until(now, kind));
  }
}

// Must be followed by rebase(); otherwise the progress just added to the total would be counted
// again.
void SignalPinEdges::freeze(Picoseconds now) {
  for (EdgeKind kind : {EdgeKind::Rising, EdgeKind::Falling, EdgeKind::Both}) {
    counts_[index(kind)].counted = edges_until(now, kind);
  }
  anchor_time_ = now;
}

void SignalPinEdges::rebase(Picoseconds now) {
  for (EdgeKind kind : {EdgeKind::Rising, EdgeKind::Falling, EdgeKind::Both}) {
    counts_[index(kind)].signal_base = live() ? signal_->edges_until(now, kind) : 0;
  }
}

uint64_t SignalPinEdges::edges_until(Picoseconds t, EdgeKind kind) const {
  const Count& count = counts_[index(kind)];
  if (!live()) return count.counted;
  const uint64_t seen = signal_->edges_until(t, kind);
  // With base 10 and every = 3, edges 11, 14 and 17 count: at edge 14 progress is 4 and (4 + 2) /
  // 3 = 2.
  const uint64_t progress = seen > count.signal_base ? seen - count.signal_base : 0;
  // Counted are the signal's edges base + 1, base + 1 + every, base + 1 + 2 every, ...
  return count.counted + (progress + count.every - 1) / count.every;
}

std::optional<Picoseconds> SignalPinEdges::time_of_edge(uint64_t n, EdgeKind kind) const {
  const Count& count = counts_[index(kind)];
  // An edge already in the frozen total gets the time of freezing, so whatever waits for it is due
  // at once.
  if (n <= count.counted) return anchor_time_;
  if (!live()) return std::nullopt;
  const uint64_t since_anchor = n - count.counted;
  return signal_->time_of_edge(count.signal_base + 1 + (since_anchor - 1) * count.every, kind);
}

}  // namespace sim
