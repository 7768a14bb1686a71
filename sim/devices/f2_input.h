// Input F2 on PA15 (TIM8 CH1): nothing, a GPS receiver's 1-PPS output, or a
// square wave of any frequency for the plain F2 reading. The square wave is a
// signal computed from time (a clock at twice its frequency, toggling a flip-
// flop), so a fast one costs no event per edge; the receiver drives its pulses
// edge by edge. Only one of them is connected at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "event_queue.h"
#include "f1_input.h"
#include "gpio_port.h"
#include "jittered_clock.h"
#include "pps_receiver.h"

namespace sim {

// A square wave on F2: frequency, offset in ppm, white jitter of its edges in s rms.
using F2Signal = F1Signal;

class F2Input {
 public:
  static constexpr int kPin = 15;  // PA15

  F2Input(GpioPort& gpioa, EventQueue& events, uint64_t seed);
  ~F2Input();
  F2Input(const F2Input&) = delete;
  F2Input& operator=(const F2Input&) = delete;

  // The square wave on F2 from now on (the receiver unplugged); nullopt: nothing.
  void set_signal(std::optional<F2Signal> signal);
  // The receiver on F2 from now on, as configured.
  void connect_receiver(const PpsConfig& config);
  PpsReceiver& receiver() { return receiver_; }
  const std::optional<F2Signal>& signal() const { return signal_; }
  // After a power-on of the controller: the source starts again from the seed.
  void power_on();

 private:
  Rate wave_clock_rate() const;

  GpioPort& gpioa_;
  EventQueue& events_;
  uint64_t seed_;
  std::optional<F2Signal> signal_;
  JitteredClock wave_clock_;
  DivideByTwo wave_;
  PpsReceiver receiver_;
};

}  // namespace sim
