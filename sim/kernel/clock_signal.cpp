#include "clock_signal.h"

namespace sim {

std::optional<Picoseconds> ClockSignal::time_of_edge(uint64_t edge) const {
  const u128 target = u128(edge) * kPhasePerCycle;
  if (target <= phase_) return since_;
  if (rate_.stopped()) return std::nullopt;
  const uint64_t rate = rate_.micro_hz();
  const u128 dt = (target - phase_ + rate - 1) / rate;
  if (dt > u128(kNever - since_)) return std::nullopt;
  return since_ + static_cast<Picoseconds>(dt);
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
