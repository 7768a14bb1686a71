// The rising edges of a signal source with white phase jitter, computed from
// time. Edge n (n = 1, 2, ...) comes at its ideal time plus a jitter drawn for
// n alone: a Gaussian (Box-Muller over two counter-based noise values keyed by
// the seed and n), limited to a quarter period so that edges keep their order.
// The ideal phase runs on across changes of rate, as a ClockSignal's does; an
// edge that was due before a change but is still held back by its jitter keeps
// its time, and no edge after a change comes before it or the change itself.
//
// Exact: the ideal phase is held in 1e-18 cycles with the rate in micro-hertz
// (a rational period); the ideal time of an edge is rounded up to the
// picosecond, its jitter rounded to the nearest picosecond. Asking for edges in
// any order or any number of times gives the same answers. Switching off ends
// the edges at once (one held back is lost); the phase holds while off.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim_time.h"

namespace sim {

class JitteredClock {
 public:
  using Listener = std::function<void(Picoseconds when)>;

  // Power-on: the count starts at 0 at time 0 with `phase_fraction` (in 1e-18
  // cycles) of a cycle already elapsed; `noise_seed` keys the jitter.
  void restart(Rate rate, double jitter_rms_s, uint64_t phase_fraction, uint64_t noise_seed);
  // From `when` on (not before the last change): a new rate (stopped = off) and jitter.
  void set(Picoseconds when, Rate rate, double jitter_rms_s);

  Rate rate() const { return now_.rate; }
  // Rising edges up to and including `t` (t not before the last change).
  uint64_t edges_until(Picoseconds t) const;
  // Earliest time at which the edge count reaches `n`, if the signal runs.
  std::optional<Picoseconds> time_of_edge(uint64_t n) const;
  // Jitter of edge `n` at the settings in force, in picoseconds.
  int64_t jitter_ps(uint64_t n) const;

  void add_listener(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  struct Segment {
    Picoseconds since = 0;
    u128 phase = 0;  // ideal phase at `since`; edge n is ideally due at n cycles
    Rate rate;
    double jitter_rms_ps = 0.0;
    int64_t jitter_limit_ps = 0;
    uint64_t past = 0;                // edges that came up to `since`
    std::optional<Picoseconds> held;  // edge past + 1, due under an earlier rate
    Picoseconds floor = 1;            // edge first_own() + k comes at floor + k at the earliest
    uint64_t first_own() const { return past + 1 + (held ? 1 : 0); }
  };

  static Segment segment(Picoseconds since, u128 phase, Rate rate, double jitter_rms_s);
  u128 phase_at(Picoseconds t) const {
    return now_.phase + u128(t - now_.since) * now_.rate.micro_hz();
  }
  Picoseconds own_time(uint64_t n) const;
  Picoseconds compute_own_time(uint64_t n) const;
  void notify(Picoseconds when) const;

  Segment now_;
  uint64_t noise_seed_ = 0;
  // The times of the edges asked for last: an edge is asked for several times
  // (its count, its time, by the timers and the strobe), its noise is costly.
  struct KnownTime {
    uint64_t edge = ~uint64_t{0};
    Picoseconds time = 0;
  };
  mutable std::array<KnownTime, 8> known_times_{};
  std::vector<Listener> listeners_;
};

}  // namespace sim
