/*
 * Computes when the rising edges of a jittered signal come, and how many have come, without
 * stepping through them. One segment in now_ holds the phase, rate and jitter since the last
 * change; own_time() places an edge in it, and edges_until() and time_of_edge() answer from that.
 * restart() and set() replace the segment, empty the cache of times and then tell the listeners,
 * so these see the new settings.
 */
#include "jittered_clock.h"

#include <algorithm>
#include <cmath>

#include "noise.h"

namespace sim {
namespace {

using i128 = __int128;

// ceil(a / b) for b > 0 and a of either sign, whose quotient fits 64 bits.
i128 ceil_div(i128 a, uint64_t b) {
  if (a >= 0) return i128(narrow_quotient(u128(a) + b - 1, b));
  // Dividing the magnitude rounds towards zero, which is upwards for a negative a: -7 / 2 gives
  // -3.
  return -i128(narrow_quotient(u128(-a), b));
}

}  // namespace

JitteredClock::Segment JitteredClock::segment(Picoseconds since, u128 phase, Rate rate,
                                              double jitter_rms_s) {
  Segment s;
  s.since = since;
  s.phase = phase;
  s.rate = rate;
  s.jitter_rms_ps = std::max(jitter_rms_s, 0.0) * 1e12;
  // A quarter period: neighbouring edges can never swap.
  if (!rate.stopped()) {
    // At 10 MHz, 1e13 micro-hertz, this is 1e18 / 4e13 = 25000 ps of a 100000 ps period.
    s.jitter_limit_ps = static_cast<int64_t>(u128(kPhasePerCycle) / (4 * u128(rate.micro_hz())));
  }
  s.floor = since + 1;
  return s;
}

void JitteredClock::restart(Rate rate, double jitter_rms_s, uint64_t phase_fraction,
                            uint64_t noise_seed) {
  noise_seed_ = noise_seed;
  now_ = segment(0, phase_fraction % kPhasePerCycle, rate, jitter_rms_s);
  known_times_ = {};
  notify(0);
}

void JitteredClock::set(Picoseconds when, Rate rate, double jitter_rms_s) {
  when = std::max(when, now_.since);
  Segment next = segment(when, phase_at(when), rate, jitter_rms_s);
  // Counted while now_ is still the old segment, as are the phase above and the pending edge's
  // time below.
  next.past = edges_until(when);
  // The next edge was ideally due already but its jitter holds it back: it keeps its time.
  const uint64_t pending = next.past + 1;
  const auto pending_time = time_of_edge(pending);
  if (!rate.stopped() && pending_time && next.phase >= u128(pending) * kPhasePerCycle) {
    // With a 100 ns period, edge 5 due at 500 ns but jittered to 510 ns stays at 510 ns through a
    // change at 505 ns.
    next.held = *pending_time;
    next.floor = *pending_time + 1;
  }
  now_ = next;
  known_times_ = {};
  notify(when);
}

int64_t JitteredClock::jitter_ps(uint64_t n) const {
  if (now_.jitter_rms_ps <= 0.0 || now_.rate.stopped()) return 0;
  const double gauss = noise_gaussian(noise_seed_, n);
  const double limit = static_cast<double>(now_.jitter_limit_ps);
  return std::llround(std::clamp(gauss * now_.jitter_rms_ps, -limit, limit));
}

Picoseconds JitteredClock::own_time(uint64_t n) const {
  KnownTime& known = known_times_[n % known_times_.size()];
  if (known.edge != n) known = {n, compute_own_time(n)};
  return known.time;
}

Picoseconds JitteredClock::compute_own_time(uint64_t n) const {
  const i128 to_edge = i128(n) * i128(kPhasePerCycle) - i128(now_.phase);
  const i128 ideal = i128(now_.since) + ceil_div(to_edge, now_.rate.micro_hz());
  // Edges that jitter would put at or before the change are lined up one picosecond apart from the
  // floor on.
  const i128 earliest = i128(now_.floor) + i128(n - now_.first_own());
  return static_cast<Picoseconds>(std::max(ideal + jitter_ps(n), earliest));
}

uint64_t JitteredClock::edges_until(Picoseconds t) const {
  if (t < now_.since) return now_.past;
  if (now_.held && t < *now_.held) return now_.past;
  const uint64_t first = now_.first_own();
  if (now_.rate.stopped()) return first - 1;
  // Start from the ideal count; jitter moves the true count by one at most.
  uint64_t n = std::max<uint64_t>(whole_cycles(phase_at(t)), first - 1);
  while (own_time(n + 1) <= t) ++n;
  while (n >= first && own_time(n) > t) --n;
  return n;
}

std::optional<Picoseconds> JitteredClock::time_of_edge(uint64_t n) const {
  if (n <= now_.past) return now_.since;
  if (now_.held && n == now_.past + 1) return *now_.held;
  if (now_.rate.stopped()) return std::nullopt;
  return own_time(n);
}

void JitteredClock::notify(Picoseconds when) const {
  for (const Listener& listener : listeners_) listener(when);
}

}  // namespace sim
