/*
 * Feeds the F1 signal into the board: a jittered clock source drives a divider attached to a port
 * A pin, and both go to the synchroniser. A signal is set at once or planned for a later time;
 * planned ones wait in time order behind a single event that is set for the earliest.
 */
#include "f1_input.h"

#include "noise.h"

namespace sim {
namespace {

// Streams of the seed's noise for the F1 source.
constexpr uint64_t kJitterStream = 0xF1;
constexpr uint64_t kPhaseStream = 0xF1F1;

Rate rate_of(const std::optional<F1Signal>& signal) {
  return signal ? Rate::from_hz(signal->true_hz()) : Rate();
}
double jitter_of(const std::optional<F1Signal>& signal) {
  return signal ? signal->jitter_s : 0.0;
}

}  // namespace

DivideByTwo::DivideByTwo(JitteredClock& input) : input_(input) {
  input.add_listener([this](Picoseconds when) { notify(when); });
}

F1InputStage::F1InputStage(GpioPort& gpioa, GpioPort& gpiob, EventQueue& events, uint64_t seed)
    : gpioa_(gpioa),
      events_(events),
      seed_(seed),
      divider_(source_),
      synchroniser_(gpioa, gpiob, events, source_, divider_),
      planned_event_(events, [this] { apply_planned(); }) {
  gpioa_.attach_signal(kDividerPin, &divider_);
  power_on();
}

F1InputStage::~F1InputStage() {
  // The port was given a pointer to divider_, so it is detached before that member is destroyed.
  gpioa_.attach_signal(kDividerPin, nullptr);
}

void F1InputStage::set_signal(std::optional<F1Signal> signal) {
  signal_ = signal;
  apply(signal_);
}

void F1InputStage::plan_signal(Picoseconds when, std::optional<F1Signal> signal) {
  planned_.emplace(when, signal);
  schedule_planned();
}

// Drops the planned signals but keeps the current one, with which the source restarts. Phase and
// jitter come from the seed alone, so each power-on repeats them.
void F1InputStage::power_on() {
  planned_.clear();
  planned_event_.cancel();
  synchroniser_.power_on();
  source_.restart(rate_of(signal_), jitter_of(signal_),
                  noise_bits(seed_, kPhaseStream) % kPhasePerCycle,
                  noise_bits(seed_, kJitterStream));
}

void F1InputStage::apply(const std::optional<F1Signal>& signal) {
  source_.set(events_.now(), rate_of(signal), jitter_of(signal));
}

void F1InputStage::apply_planned() {
  // Takes every entry already due, in time order, so the latest of them stays in force. The signal
  // is copied out before its entry is erased.
  while (!planned_.empty() && planned_.begin()->first <= events_.now()) {
    signal_ = planned_.begin()->second;
    planned_.erase(planned_.begin());
    apply(signal_);
  }
  schedule_planned();
}

void F1InputStage::schedule_planned() {
  if (planned_.empty()) {
    planned_event_.cancel();
    return;
  }
  planned_event_.schedule(planned_.begin()->first);
}

}  // namespace sim
