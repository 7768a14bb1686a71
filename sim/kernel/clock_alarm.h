// An alarm on a clock's edge count: calls back when the count of a clock's
// rising edges reaches a given edge. The due time is worked out from the
// clock's rate in force and again at every change of the rate, so the alarm
// fires on the edge itself however the clock is retuned on the way. A stopped
// clock holds the alarm until it runs again.
//
// Not handled: a clock that restarts its count (power-on); the owner resets
// its alarms then.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "clock_signal.h"
#include "event_queue.h"

namespace sim {

class ClockAlarm {
 public:
  using Callback = std::function<void()>;

  ClockAlarm(EventQueue& events, ClockSignal& clock);
  ~ClockAlarm();
  ClockAlarm(const ClockAlarm&) = delete;
  ClockAlarm& operator=(const ClockAlarm&) = delete;

  // Fires `callback` when the edge count reaches `edge` (at once if it has).
  void set(uint64_t edge, Callback callback);
  void cancel();
  bool pending() const { return edge_.has_value(); }

 private:
  void reschedule();
  void fire();

  ClockSignal& clock_;
  ScheduledEvent event_;
  std::optional<uint64_t> edge_;
  Callback callback_;
  size_t listener_;
};

}  // namespace sim
