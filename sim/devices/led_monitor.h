// An indicator LED on a port pin (PB4, PF1) and its on/off history. The LED
// and its series resistor go from the pin to ground, so it is lit while the
// pin is high. It loads the pin like a resistor to ground (a medium drive low):
// a push-pull output lights it without contention, while a pull-up alone is
// too weak to light it and the pin reads low (PB4 leaves reset with a pull-up).
//
// The history holds every interval the LED was lit, with simulated times; it
// belongs to one power cycle (restart() after the controller's power-on). The
// port keeps the monitor's listener, so the monitor must live as long as it.
// With a limit the history keeps at least the last `limit` intervals; the lit
// time of those dropped is kept as a sum, so on_time() over a range that takes
// in every dropped interval (from 0 to now, say) stays whole, while a range
// that starts or ends among them counts only the kept ones.
//
// Not modelled: brightness, the faint glow through a pull-up, the LED's
// forward voltage as an input level.
#pragma once

#include <cstdint>
#include <vector>

#include "bounded_history.h"
#include "event_queue.h"
#include "gpio_port.h"
#include "sim_time.h"

namespace sim {

struct LitInterval {
  Picoseconds on;
  Picoseconds off;  // kNever while still lit
  friend bool operator==(const LitInterval&, const LitInterval&) = default;
};

class LedMonitor {
 public:
  LedMonitor(const EventQueue& events, GpioPort& port, int pin);

  bool lit() const { return !intervals_.empty() && intervals_.back().off == kNever; }
  // In time order; the last one is open while the LED is lit.
  const std::vector<LitInterval>& intervals() const { return intervals_.entries(); }
  // Times the LED lit up since the restart, those dropped included.
  uint64_t flashes() const { return intervals_.total(); }
  void set_history_limit(size_t limit) { intervals_.set_limit(limit); }
  // Total lit time in [0, until) and in [from, until).
  Picoseconds on_time(Picoseconds until) const { return on_time(0, until); }
  Picoseconds on_time(Picoseconds from, Picoseconds until) const;
  // Forgets the history and starts again from the pin's present level.
  void restart();

 private:
  void record(bool level);

  const EventQueue& events_;
  GpioPort& port_;
  int pin_;
  int driver_;
  BoundedHistory<LitInterval> intervals_;
  Picoseconds dropped_from_ = kNever;  // the start of the first interval dropped
  Picoseconds dropped_on_time_ = 0;    // the lit time of all dropped intervals
};

}  // namespace sim
