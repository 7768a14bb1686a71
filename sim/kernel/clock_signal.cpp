#include "clock_signal.h"

namespace sim {

std::optional<Picoseconds> ClockSignal::time_of_edge(uint64_t edge) const {
  const u128 target = u128(edge) * kPhasePerCycle;
  if (target <= phase_) return since_;
  if (rate_.stopped()) return std::nullopt;
  const uint64_t rate = rate_.micro_hz();
  const u128 to_edge = target - phase_ + rate - 1;
  // The rounded-up time to the edge, dt = to_edge / rate, lies beyond all time
  // exactly when to_edge reaches (room + 1) x rate.
  const uint64_t room = kNever - since_;
  if (to_edge >= u128(room) * rate + rate) return std::nullopt;
  return since_ + narrow_quotient(to_edge, rate);
}

void ClockSignal::set_rate(Picoseconds when, Rate rate) {
  if (when < since_) when = since_;
  phase_ = phase_at(when);
  since_ = when;
  if (rate == rate_) return;
  rate_ = rate;
  notify(when);
}

void ClockSignal::restart(Picoseconds when, Rate rate, uint64_t phase_fraction) {
  since_ = when;
  phase_ = phase_fraction;
  rate_ = rate;
  notify(when);
}

}  // namespace sim
