// Pins that a device drives with a signal computed from time (timer.h): the
// timer connects the signal while the pin is in its alternate function, follows
// the signal's changes and thins edges its resynchroniser cannot follow.
#include <string>

#include "timer_state.h"

namespace sim {
using namespace timer_detail;

void Timer::State::on_pin_config(unsigned ti) {
  // A pin's mode or alternate function changed, or a device signal came or went:
  // the signal reaches the timer from this instant on, or stops reaching it.
  const PinRoute& route = routes[ti - 1];
  EdgeSignal* signal = route.port->signal(route.pin);
  listen_to(ti, signal);
  steps_changed = true;
  catch_up();
  const bool connected = route.port->in_alternate_function(route.pin, route.af);
  signal_pins[ti - 1].set_input(context.now(), signal, connected);
  signal_pins[ti - 1].follow_timer_clock(context.now(), timer_clock.rate());
  refresh_inputs();
  schedule_counter_event();
}

void Timer::State::on_signal_change(unsigned ti, Picoseconds when) {
  signal_pins[ti - 1].follow_restart(context.now());
  on_clock_change(when);
}

void Timer::State::listen_to(unsigned ti, EdgeSignal* signal) {
  PinRoute& route = routes[ti - 1];
  if (route.listened == signal) return;
  if (route.listened) route.listened->remove_listener(route.listener);
  route.listened = signal;
  if (!signal) return;
  std::weak_ptr<bool> guard = alive;
  route.listener = signal->add_listener([guard, this, ti](Picoseconds when) {
    if (!guard.expired()) on_signal_change(ti, when);
  });
}

void Timer::State::follow_timer_clock() {
  for (SignalPinEdges& input : signal_pins) {
    input.follow_timer_clock(context.now(), timer_clock.rate());
  }
  note_fast_inputs();
}

void Timer::State::note_fast_inputs() const {
  note_if_too_fast(counter_stream);
  for (unsigned channel = 1; channel <= layout.channels; ++channel) {
    note_if_too_fast(channels[channel - 1].stream);
  }
}

void Timer::State::note_if_too_fast(const EdgeStream& stream) const {
  for (unsigned ti = 1; ti <= signal_pins.size(); ++ti) {
    const SignalPinEdges& input = signal_pins[ti - 1];
    if (stream.source != &input || !input.live() || input.every(stream.kind) == 1) continue;
    const uint64_t edge_hz = input.signal()->edge_rate(stream.kind).micro_hz() / 1000000;
    const uint64_t clock_hz = timer_clock.rate().micro_hz() / 1000000;
    const std::string rates =
        std::to_string(edge_hz) + " Hz edges at a " + std::to_string(clock_hz) + " Hz timer clock";
    context.note("timer-input-too-fast", spec.name + " TI" + std::to_string(ti) + " " + rates +
                                             ": 1 in " + std::to_string(input.every(stream.kind)) +
                                             " counted");
  }
}

}  // namespace sim
