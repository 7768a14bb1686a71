/*
 * Records when a port pin is high as a list of lit intervals and sums the lit time over a range.
 * The port's listener feeds record(), which opens or closes the last interval; intervals the
 * history drops are folded into one sum.
 */
#include "led_monitor.h"

#include <algorithm>

namespace sim {
namespace {
constexpr PinDrive kLedLoad{DriveStrength::Medium, false};
}  // namespace

LedMonitor::LedMonitor(const EventQueue& events, GpioPort& port, int pin)
    : events_(events), port_(port), pin_(pin), driver_(port.attach_driver()) {
  // Applied before restart() reads the pin, so the first level already includes the load.
  port_.drive(driver_, pin_, kLedLoad);
  intervals_.on_drop([this](const LitInterval& interval) {
    dropped_from_ = std::min(dropped_from_, interval.on);
    dropped_on_time_ += interval.off - interval.on;
  });
  restart();
  port_.add_listener(1u << pin_, [this](int, bool level) { record(level); });
}

void LedMonitor::restart() {
  intervals_.clear();
  dropped_from_ = kNever;
  dropped_on_time_ = 0;
  if (port_.level(pin_)) intervals_.push({events_.now(), kNever});
}

void LedMonitor::record(bool level) {
  if (level && !lit()) intervals_.push({events_.now(), kNever});
  if (!level && lit()) intervals_.back().off = events_.now();
}

Picoseconds LedMonitor::on_time(Picoseconds from, Picoseconds until) const {
  // Dropped intervals all ended before the kept ones began.
  const bool covers_dropped =
      from <= dropped_from_ && !intervals_.empty() && until >= intervals_.entries().front().on;
  Picoseconds total = covers_dropped ? dropped_on_time_ : 0;
  for (const LitInterval& interval : intervals_.entries()) {
    const Picoseconds start = std::max(interval.on, from);
    // An interval still open ends at kNever, so this cuts it at until.
    const Picoseconds end = std::min(interval.off, until);
    if (end > start) total += end - start;
  }
  return total;
}

}  // namespace sim
