#include "clock_alarm.h"

#include <utility>

namespace sim {

ClockAlarm::ClockAlarm(EventQueue& events, ClockSignal& clock)
    : clock_(clock),
      event_(events, [this] { fire(); }),
      listener_(clock.add_listener([this](Picoseconds) {
        if (edge_) reschedule();
      })) {}

ClockAlarm::~ClockAlarm() {
  clock_.remove_listener(listener_);
}

void ClockAlarm::set(uint64_t edge, Callback callback) {
  edge_ = edge;
  callback_ = std::move(callback);
  reschedule();
}

void ClockAlarm::cancel() {
  edge_.reset();
  callback_ = nullptr;
  event_.cancel();
}

void ClockAlarm::reschedule() {
  // A stopped clock has no due time: the alarm waits for it to run again.
  event_.reschedule(clock_.time_of_edge(*edge_));
}

void ClockAlarm::fire() {
  edge_.reset();
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  callback();  // may set the alarm again
}

}  // namespace sim
