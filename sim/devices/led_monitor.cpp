#include "led_monitor.h"

#include <algorithm>

namespace sim {
namespace {
constexpr PinDrive kLedLoad{DriveStrength::Medium, false};
}  // namespace

LedMonitor::LedMonitor(const EventQueue& events, GpioPort& port, int pin)
    : events_(events), port_(port), pin_(pin), driver_(port.attach_driver()) {
  port_.drive(driver_, pin_, kLedLoad);
  restart();
  port_.add_listener(1u << pin_, [this](int, bool level) { record(level); });
}

void LedMonitor::restart() {
  intervals_.clear();
  if (port_.level(pin_)) intervals_.push_back({events_.now(), kNever});
}

void LedMonitor::record(bool level) {
  if (level && !lit()) intervals_.push_back({events_.now(), kNever});
  if (!level && lit()) intervals_.back().off = events_.now();
}

Picoseconds LedMonitor::on_time(Picoseconds from, Picoseconds until) const {
  Picoseconds total = 0;
  for (const LitInterval& interval : intervals_) {
    const Picoseconds start = std::max(interval.on, from);
    const Picoseconds end = std::min(interval.off, until);
    if (end > start) total += end - start;
  }
  return total;
}

}  // namespace sim
