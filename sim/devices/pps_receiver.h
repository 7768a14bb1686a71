// The 1-PPS output of a GPS receiver on a pin: a pulse of 100 ms at every whole
// second of simulated time, which is the truth; the counter's reference carries
// the error. The receiver's own timing error on pulse k (k = 1 at 1 s) is a
// quantization sawtooth of its internal clock, ramping by a fixed fraction of
// that clock's period from pulse to pulse, plus white Gaussian jitter; both are
// keyed by the seed and k alone, so a pulse's time does not depend on when it
// was asked for. The pulses are driven edge by edge as events, two per second.
//
// States and faults: locked (pulses at whole seconds); no fix (no pulses);
// free-running or in holdover (the pulses go on from the last one at the
// receiver's own rate, off by a given ppm); missing pulses (the next N are
// dropped); one extra pulse halfway between two. Locking again puts the pulses
// back on whole seconds.
//
// Not modelled: the receiver's cable delay and antenna, rise times, sawtooth
// correction messages.
#pragma once

#include <cstdint>
#include <optional>

#include "event_queue.h"
#include "gpio_port.h"

namespace sim {

// The receiver's timing errors, and the rate error of its pulses when it runs free.
struct PpsConfig {
  double sawtooth_s = 10e-9;  // peak of the quantization error
  double jitter_s = 5e-9;     // white jitter, rms
  double ppm = 0.0;           // not 0: free-running, pulses off by this much
  // Where the locked pulses fall in each second of simulated time, 0 <= phase < 1:
  // a receiver's seconds bear no relation to the instant the counter was switched on.
  double phase_s = 0.0;
};

class PpsReceiver {
 public:
  static constexpr Picoseconds kPulseWidth = 100 * kMillisecond;

  PpsReceiver(GpioPort& port, int pin, EventQueue& events, uint64_t seed);

  // Errors as configured, and locked or free-running at the configured rate.
  void configure(const PpsConfig& config);
  const PpsConfig& config() const { return config_; }

  // Connected: the receiver drives the pin (low between pulses); not: it lets go.
  void connect(bool connected);
  bool connected() const { return connected_; }
  // Pulses at whole seconds (plus the configured phase) from the next one on.
  void lock();
  // No fix: no pulses until the receiver locks or runs free again.
  void lose_fix();
  // Free-running (or holdover): pulses 1 s / (1 + ppm 1e-6) apart from the last one.
  void run_free(double ppm);
  // The next `n` pulses are not sent.
  void miss(unsigned n);
  // One pulse halfway between the last one and the next.
  void send_extra();
  // After a power-on of the controller (time 0): the state stays, faults to
  // come are forgotten, a free-running receiver starts its count at time 0.
  void power_on();

  bool has_fix() const { return pulsing_ && !free_ppm_; }
  std::optional<double> free_running_ppm() const { return free_ppm_; }
  uint64_t pulses_sent() const { return pulses_sent_; }
  // The rising edge of pulse `k` as the receiver's state now makes it.
  Picoseconds rise_time(uint64_t k) const;

 private:
  Picoseconds ideal_time(uint64_t k) const;
  Picoseconds phase_ps() const;
  Picoseconds timing_error_ps(uint64_t k) const;
  void schedule_next();
  void on_rise();
  void on_extra();
  void on_fall();
  void raise_pulse();
  void drive(bool high);

  GpioPort& port_;
  int pin_;
  EventQueue& events_;
  uint64_t seed_;
  int driver_;
  PpsConfig config_;
  bool connected_ = false;
  bool pulsing_ = true;
  std::optional<double> free_ppm_;
  // A free-running receiver counts from pulse anchor_k_ at anchor_time_.
  uint64_t anchor_k_ = 0;
  Picoseconds anchor_time_ = 0;
  uint64_t next_k_ = 1;
  unsigned to_miss_ = 0;
  uint64_t pulses_sent_ = 0;
  Picoseconds last_rise_ = 0;
  ScheduledEvent rise_event_;
  ScheduledEvent extra_event_;
  ScheduledEvent fall_event_;
};

}  // namespace sim
