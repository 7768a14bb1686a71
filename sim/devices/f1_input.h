// The F1 input stage of the board, in front of the counter's timers:
//
// - the signal source on input F1: frequency, offset in ppm, white phase
//   jitter in seconds rms, switched on and off or stepped at any time;
// - the divide-by-two stage: a toggle flip-flop on every F1 rising edge whose
//   output drives PA0 (TIM2 counts its rising edges, every second F1 edge). It
//   drives the pin as a signal computed from time, so a 50 MHz input costs no
//   event per edge;
// - the synchroniser: a rising level on the arm line PA12 arms it, and at the
//   next F1 rising edge it fires one strobe, a 10 ns pulse on PA1 (TIM2 CH2)
//   and PB5 (TIM17 CH1), which latches both timers at that instant, and it
//   latches the divider's state there onto PB3. It fires again only after PA12
//   has gone low and high again; PA12 going low before the edge disarms it.
//
// Fault switch: the strobe on PA1 dropped, so TIM17 captures a time without
// TIM2 capturing an event.
//
// The strobe edge, the divider's toggle and both captures happen at the F1
// edge itself (no propagation delays): at a strobe TIM2 has counted every
// divider edge up to and including that instant. Not modelled: the F1
// signal's falling edges, duty cycle and amplitude, metastability.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "edge_signal.h"
#include "event_queue.h"
#include "gpio_port.h"
#include "jittered_clock.h"

namespace sim {

struct F1Signal {
  double hz = 1e6;
  double ppm = 0.0;
  double jitter_s = 0.0;  // white phase jitter, rms
  double true_hz() const { return hz * (1.0 + ppm * 1e-6); }
};

// The divide-by-two stage: its output toggles at every input edge, from low at power-on.
class DivideByTwo final : public EdgeSignal {
 public:
  explicit DivideByTwo(JitteredClock& input);
  uint64_t transitions_until(Picoseconds t) const override { return input_.edges_until(t); }
  std::optional<Picoseconds> time_of_transition(uint64_t n) const override {
    return input_.time_of_edge(n);
  }
  Rate transition_rate() const override { return input_.rate(); }

 private:
  const JitteredClock& input_;
};

// The strobe former, armed by PA12 and clocked by the F1 edges.
class StrobeSynchroniser {
 public:
  static constexpr int kArmPin = 12;          // PA12
  static constexpr int kEventStrobePin = 1;   // PA1, TIM2 CH2
  static constexpr int kTimeStrobePin = 5;    // PB5, TIM17 CH1
  static constexpr int kDividerStatePin = 3;  // PB3
  static constexpr Picoseconds kStrobeWidth = 10 * kNanosecond;

  StrobeSynchroniser(GpioPort& gpioa, GpioPort& gpiob, EventQueue& events, JitteredClock& f1,
                     const DivideByTwo& divider);

  void set_drop_event_strobe(bool drop) { drop_event_strobe_ = drop; }
  // Disarmed, strobe lines low, PB3 low, nothing fired yet.
  void power_on();

  bool armed() const { return armed_; }
  uint64_t strobes() const { return strobes_; }
  // The last strobe: its time and the index of the F1 edge it came at.
  std::optional<Picoseconds> last_strobe_time() const { return last_strobe_time_; }
  uint64_t last_strobe_edge() const { return last_strobe_edge_; }

 private:
  void on_arm_line(bool level);
  void schedule_strobe();
  void fire();
  void drive_strobe(bool high);

  GpioPort& gpioa_;
  GpioPort& gpiob_;
  EventQueue& events_;
  const JitteredClock& f1_;
  const DivideByTwo& divider_;
  int driver_a_;
  int driver_b_;
  bool drop_event_strobe_ = false;
  bool armed_ = false;
  uint64_t strobe_edge_ = 0;  // the F1 edge the armed strobe waits for
  uint64_t strobes_ = 0;
  std::optional<Picoseconds> last_strobe_time_;
  uint64_t last_strobe_edge_ = 0;
  ScheduledEvent strobe_event_;
  ScheduledEvent release_event_;
};

class F1InputStage {
 public:
  static constexpr int kDividerPin = 0;  // PA0, TIM2 CH1

  F1InputStage(GpioPort& gpioa, GpioPort& gpiob, EventQueue& events, uint64_t seed);
  ~F1InputStage();
  F1InputStage(const F1InputStage&) = delete;
  F1InputStage& operator=(const F1InputStage&) = delete;

  // The signal on F1 from now on (nullopt: off); it also holds after a power cycle.
  void set_signal(std::optional<F1Signal> signal);
  // The same at a later instant (a frequency step); forgotten at power-on.
  void plan_signal(Picoseconds when, std::optional<F1Signal> signal);
  void set_drop_event_strobe(bool drop) { synchroniser_.set_drop_event_strobe(drop); }
  // After a power-on of the controller: the source starts again from the seed.
  void power_on();

  const std::optional<F1Signal>& signal() const { return signal_; }
  const JitteredClock& source() const { return source_; }
  const EdgeSignal& divider_output() const { return divider_; }
  const StrobeSynchroniser& synchroniser() const { return synchroniser_; }

 private:
  void apply(const std::optional<F1Signal>& signal);
  void apply_planned();
  void schedule_planned();

  GpioPort& gpioa_;
  EventQueue& events_;
  uint64_t seed_;
  std::optional<F1Signal> signal_;
  JitteredClock source_;
  DivideByTwo divider_;
  StrobeSynchroniser synchroniser_;
  std::multimap<Picoseconds, std::optional<F1Signal>> planned_;
  ScheduledEvent planned_event_;
};

}  // namespace sim
