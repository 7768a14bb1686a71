/*
 * Schedules the pulses of a one-per-second source one at a time and drives them on a pin.
 * schedule_next() sets the event for pulse next_k_; on_rise() moves the number on, raises the
 * pulse or skips it, and schedules again, while raise_pulse() plans the fall. Locking, free
 * running and losing the fix act through pulsing_, free_ppm_ and the anchor, and rise_time() works
 * out from the present state when a pulse comes.
 */
#include "pps_receiver.h"

#include <algorithm>
#include <cmath>

#include "noise.h"

namespace sim {
namespace {

// Streams of the seed's noise for the receiver.
constexpr uint64_t kJitterStream = 0x1995;
constexpr uint64_t kSawtoothStartStream = 0x1996;
constexpr uint64_t kSawtoothStepStream = 0x1997;

long double period_ps(double ppm) {
  // A positive ppm shortens the period: +10 gives about 0.99999 s.
  return static_cast<long double>(kSecond) / (1.0L + static_cast<long double>(ppm) * 1e-6L);
}

}  // namespace

PpsReceiver::PpsReceiver(GpioPort& port, int pin, EventQueue& events, uint64_t seed)
    : port_(port),
      pin_(pin),
      events_(events),
      seed_(seed),
      driver_(port.attach_driver()),
      rise_event_(events, [this] { on_rise(); }),
      extra_event_(events, [this] { on_extra(); }),
      fall_event_(events, [this] { on_fall(); }) {}

Picoseconds PpsReceiver::ideal_time(uint64_t k) const {
  if (!free_ppm_) return static_cast<Picoseconds>(k) * kSecond + phase_ps();
  const long double span = static_cast<long double>(k - anchor_k_) * period_ps(*free_ppm_);
  // Worked out from the anchor in one step, so rounding does not add up over the pulses.
  return anchor_time_ + static_cast<Picoseconds>(std::llround(span));
}

Picoseconds PpsReceiver::timing_error_ps(uint64_t k) const {
  // The internal clock's edge that the pulse waits for moves by a fixed part of
  // its period from second to second: a sawtooth of +-peak.
  const double start = noise_unit(seed_, kSawtoothStartStream);
  const double step = noise_unit(seed_, kSawtoothStepStream);
  const double phase = start + step * static_cast<double>(k);
  // The fraction of phase maps to the range from -1 to 1: start 0.25 and step 0.5 give 0.75 at k =
  // 1, hence half the peak.
  const double sawtooth = config_.sawtooth_s * (2.0 * (phase - std::floor(phase)) - 1.0);
  const double jitter = config_.jitter_s * noise_gaussian(noise_bits(seed_, kJitterStream), k);
  return static_cast<Picoseconds>(std::llround((sawtooth + jitter) * 1e12));
}

Picoseconds PpsReceiver::phase_ps() const {
  return static_cast<Picoseconds>(std::llround(config_.phase_s * 1e12));
}

Picoseconds PpsReceiver::rise_time(uint64_t k) const {
  return ideal_time(k) + timing_error_ps(k);
}

void PpsReceiver::configure(const PpsConfig& config) {
  config_ = config;
  if (config.ppm != 0.0) {
    run_free(config.ppm);
  } else {
    lock();
  }
}

void PpsReceiver::connect(bool connected) {
  if (connected == connected_) return;
  connected_ = connected;
  if (!connected) {
    rise_event_.cancel();
    extra_event_.cancel();
    fall_event_.cancel();
    port_.drive(driver_, pin_, {});
    return;
  }
  drive(false);
  schedule_next();
}

void PpsReceiver::lock() {
  if (has_fix()) return;
  free_ppm_.reset();
  pulsing_ = true;
  const Picoseconds now = events_.now();
  // The first slot after now: with a phase of 0.25 s and now at 3.5 s this is 3 + 1 = 4, ideally
  // due at 4.25 s.
  next_k_ = now < phase_ps() ? 0 : static_cast<uint64_t>((now - phase_ps()) / kSecond) + 1;
  schedule_next();
}

void PpsReceiver::lose_fix() {
  pulsing_ = false;
  // Only the rise is cancelled, so a pulse already high still gets its fall.
  rise_event_.cancel();
}

void PpsReceiver::run_free(double ppm) {
  // From the next pulse as it would have come, or one period from now without a fix.
  const Picoseconds next = pulsing_ ? ideal_time(next_k_) : events_.now() + kSecond;
  anchor_time_ = std::max(next, events_.now());
  anchor_k_ = next_k_;
  free_ppm_ = ppm;
  pulsing_ = true;
  schedule_next();
}

void PpsReceiver::miss(unsigned n) {
  to_miss_ += n;
}

void PpsReceiver::send_extra() {
  if (!connected_) return;
  Picoseconds mid = (last_rise_ + rise_time(next_k_)) / 2;
  if (pulses_sent_ == 0 || mid <= events_.now() + kPulseWidth) {
    // Too late for this gap, so the next one is used: pulses at 3, 4 and 5 s and now at 3.45 s
    // give 4.5 s.
    mid = (rise_time(next_k_) + rise_time(next_k_ + 1)) / 2;
  }
  extra_event_.schedule(mid);
}

void PpsReceiver::power_on() {
  to_miss_ = 0;
  pulses_sent_ = 0;
  last_rise_ = 0;
  next_k_ = 1;
  anchor_k_ = 0;
  anchor_time_ = 0;
  if (connected_) {
    drive(false);
    schedule_next();
  }
}

void PpsReceiver::schedule_next() {
  if (!connected_ || !pulsing_) {
    rise_event_.cancel();
    return;
  }
  // A negative timing error can put the pulse just before now.
  rise_event_.schedule(std::max(rise_time(next_k_), events_.now()));
}

void PpsReceiver::on_rise() {
  // Counted even when the pulse is missed, so the later ones keep their places.
  ++next_k_;
  if (to_miss_ > 0) {
    --to_miss_;
  } else {
    raise_pulse();
  }
  schedule_next();
}

void PpsReceiver::on_extra() {
  raise_pulse();
}

void PpsReceiver::raise_pulse() {
  last_rise_ = events_.now();
  ++pulses_sent_;
  drive(true);
  fall_event_.schedule(events_.now() + kPulseWidth);
}

void PpsReceiver::on_fall() {
  drive(false);
}

void PpsReceiver::drive(bool high) {
  port_.drive(driver_, pin_, {DriveStrength::Strong, high});
}

}  // namespace sim
