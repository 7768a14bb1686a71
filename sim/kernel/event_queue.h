// The one discrete-event clock of the simulation. Models schedule what they will
// do next at an absolute time; events due at the same time run in the order they
// were scheduled, so runs are deterministic. `now()` is the time of the event
// being delivered, or the time the queue was last advanced to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim_time.h"

namespace sim {

class EventQueue {
 public:
  using Callback = std::function<void()>;
  using Id = uint64_t;

  Picoseconds now() const { return now_; }
  Picoseconds next_due() const { return events_.empty() ? kNever : events_.front().due; }

  // Schedules `callback` at `due` (not before now); returns a handle for cancel().
  Id schedule(Picoseconds due, Callback callback);
  // Cancels a pending event; unknown or delivered handles are ignored.
  void cancel(Id id);
  // Delivers every event due up to `t` in order, then sets now to `t`.
  void advance_to(Picoseconds t);
  // Forgets all events and sets the time back to 0 (power-on).
  void clear();

 private:
  struct Event {
    Picoseconds due;
    Id id;  // ids grow with scheduling order and break ties
    Callback callback;
  };

  Picoseconds now_ = 0;
  Id next_id_ = 1;
  std::vector<Event> events_;  // sorted by (due, id)
};

// A slot that holds at most one pending event of a model and replaces it on reschedule.
class ScheduledEvent {
 public:
  explicit ScheduledEvent(EventQueue& queue) : queue_(queue) {}
  ScheduledEvent(const ScheduledEvent&) = delete;
  ScheduledEvent& operator=(const ScheduledEvent&) = delete;
  ~ScheduledEvent() { cancel(); }

  void schedule(Picoseconds due, EventQueue::Callback callback);
  // Makes the pending event the one at `due` (none: cancelled); an event already
  // pending at that time stays, with its place among events of the same time.
  void reschedule(std::optional<Picoseconds> due, EventQueue::Callback callback);
  void cancel();
  bool pending() const { return id_ != 0; }
  Picoseconds due() const { return pending() ? due_ : kNever; }

 private:
  EventQueue& queue_;
  EventQueue::Id id_ = 0;
  Picoseconds due_ = kNever;
};

}  // namespace sim
