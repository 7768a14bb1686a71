/*
 * Keeps the square wave and the receiver from sharing the F2 pin: each way of connecting one
 * disconnects the other first. The wave's rate and jitter come from signal_, which survives a
 * power-on, while its phase and noise come from separate streams of the seed, so a restart repeats
 * the same wave.
 */
#include "f2_input.h"

#include "noise.h"

namespace sim {
namespace {

// Streams of the seed's noise for the F2 square wave and the receiver.
constexpr uint64_t kWaveJitterStream = 0xF2;
constexpr uint64_t kWavePhaseStream = 0xF2F2;
constexpr uint64_t kReceiverStream = 0xF2F3;

}  // namespace

F2Input::F2Input(GpioPort& gpioa, EventQueue& events, uint64_t seed)
    : gpioa_(gpioa),
      events_(events),
      seed_(seed),
      wave_(wave_clock_),
      receiver_(gpioa, kPin, events, noise_bits(seed, kReceiverStream)) {
  power_on();
}

F2Input::~F2Input() {
  // The port was handed a pointer to the member wave_, so it is detached before that member goes.
  gpioa_.attach_signal(kPin, nullptr);
}

Rate F2Input::wave_clock_rate() const {
  // Each period needs two toggles, so a 1000 Hz wave runs on a 2000 Hz clock.
  return signal_ ? Rate::from_hz(2.0 * signal_->true_hz()) : Rate();
}

void F2Input::set_signal(std::optional<F2Signal> signal) {
  receiver_.connect(false);
  signal_ = signal;
  wave_clock_.set(events_.now(), wave_clock_rate(), signal_ ? signal_->jitter_s : 0.0);
  gpioa_.attach_signal(kPin, signal_ ? &wave_ : nullptr);
}

void F2Input::connect_receiver(const PpsConfig& config) {
  if (signal_) set_signal(std::nullopt);
  receiver_.configure(config);
  receiver_.connect(true);
}

void F2Input::power_on() {
  // The remainder keeps the starting phase below one cycle.
  wave_clock_.restart(wave_clock_rate(), signal_ ? signal_->jitter_s : 0.0,
                      noise_bits(seed_, kWavePhaseStream) % kPhasePerCycle,
                      noise_bits(seed_, kWaveJitterStream));
  receiver_.power_on();
}

}  // namespace sim
