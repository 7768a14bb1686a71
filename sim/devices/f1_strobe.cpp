// The synchroniser of the F1 input stage (f1_input.h).
#include "f1_input.h"

namespace sim {

StrobeSynchroniser::StrobeSynchroniser(GpioPort& gpioa, GpioPort& gpiob, EventQueue& events,
                                       JitteredClock& f1, const DivideByTwo& divider)
    : gpioa_(gpioa),
      gpiob_(gpiob),
      events_(events),
      f1_(f1),
      divider_(divider),
      driver_a_(gpioa.attach_driver()),
      driver_b_(gpiob.attach_driver()),
      strobe_event_(events, [this] { fire(); }),
      release_event_(events, [this] { drive_strobe(false); }) {
  gpioa_.add_listener(1u << kArmPin, [this](int, bool level) { on_arm_line(level); });
  // A retuned or switched signal moves the edge the strobe waits for.
  f1.add_listener([this](Picoseconds) {
    // The awaited edge keeps its number; only the time it falls due is worked out again.
    if (armed_) schedule_strobe();
  });
  power_on();
}

void StrobeSynchroniser::power_on() {
  armed_ = false;
  strobe_event_.cancel();
  release_event_.cancel();
  strobes_ = 0;
  last_strobe_time_.reset();
  last_strobe_edge_ = 0;
  drive_strobe(false);
  gpiob_.drive(driver_b_, kDividerStatePin, {DriveStrength::Strong, false});
}

void StrobeSynchroniser::on_arm_line(bool level) {
  if (!level) {
    armed_ = false;
    // Only a strobe still waiting is dropped. A pulse that has already begun keeps its release
    // event and so its full width.
    strobe_event_.cancel();
    return;
  }
  armed_ = true;
  // The wait is for an edge number rather than a time: with 7 edges counted so far, it is for edge
  // 8.
  strobe_edge_ = f1_.edges_until(events_.now()) + 1;
  schedule_strobe();
}

void StrobeSynchroniser::schedule_strobe() {
  const auto due = f1_.time_of_edge(strobe_edge_);
  if (!due) {
    // Without a time for the edge the stage stays armed, and the clock listener schedules the
    // strobe once the signal gives it one.
    strobe_event_.cancel();
    return;
  }
  strobe_event_.schedule(*due);
}

void StrobeSynchroniser::fire() {
  // Cleared first, so a later retune cannot schedule a second strobe from the same arming.
  armed_ = false;
  const Picoseconds now = events_.now();
  gpiob_.drive(driver_b_, kDividerStatePin, {DriveStrength::Strong, divider_.level_at(now)});
  drive_strobe(true);
  ++strobes_;
  last_strobe_time_ = now;
  last_strobe_edge_ = strobe_edge_;
  release_event_.schedule(now + kStrobeWidth);
}

void StrobeSynchroniser::drive_strobe(bool high) {
  // The switch holds back only the rise. The low is still driven, so PA1 cannot stay high when the
  // switch is set in the middle of a pulse.
  if (!high || !drop_event_strobe_) {
    gpioa_.drive(driver_a_, kEventStrobePin, {DriveStrength::Strong, high});
  }
  gpiob_.drive(driver_b_, kTimeStrobePin, {DriveStrength::Strong, high});
}

}  // namespace sim
