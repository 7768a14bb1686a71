#include "event_queue.h"

#include <algorithm>

namespace sim {

EventQueue::Id EventQueue::schedule(Picoseconds due, Callback callback) {
  if (due < now_) due = now_;
  const Id id = next_id_++;
  auto pos = std::upper_bound(events_.begin(), events_.end(), due,
                              [](Picoseconds d, const Event& e) { return d < e.due; });
  events_.insert(pos, Event{due, id, std::move(callback)});
  return id;
}

void EventQueue::cancel(Id id) {
  auto it =
      std::find_if(events_.begin(), events_.end(), [id](const Event& e) { return e.id == id; });
  if (it != events_.end()) events_.erase(it);
}

void EventQueue::advance_to(Picoseconds t) {
  while (!events_.empty() && events_.front().due <= t) {
    Event event = std::move(events_.front());
    events_.erase(events_.begin());
    if (event.due > now_) now_ = event.due;
    event.callback();
  }
  if (t > now_) now_ = t;
}

void EventQueue::clear() {
  events_.clear();
  now_ = 0;
}

void ScheduledEvent::schedule(Picoseconds due, EventQueue::Callback callback) {
  cancel();
  due_ = due;
  id_ = queue_.schedule(due, [this, cb = std::move(callback)] {
    id_ = 0;
    due_ = kNever;
    cb();
  });
}

void ScheduledEvent::reschedule(std::optional<Picoseconds> due, EventQueue::Callback callback) {
  if (!due) return cancel();
  if (pending() && due_ == *due) return;
  schedule(*due, std::move(callback));
}

void ScheduledEvent::cancel() {
  if (id_ != 0) queue_.cancel(id_);
  id_ = 0;
  due_ = kNever;
}

}  // namespace sim
