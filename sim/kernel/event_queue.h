// The one discrete-event clock of the simulation. Models schedule what they will
// do next at an absolute time, each through a slot of its own (ScheduledEvent)
// that holds at most one pending event and its fixed callback; events due at the
// same time run in the order they were scheduled, so runs are deterministic.
// `now()` is the time of the event being delivered, or the time the queue was
// last advanced to.
//
// The pending slots form a binary min-heap on (due, order of scheduling); each
// slot knows its place in it, so scheduling, cancelling and delivering take
// logarithmic time and allocate nothing once the heap has grown to its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim_time.h"

namespace sim {

class ScheduledEvent;

class EventQueue {
 public:
  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue();

  Picoseconds now() const { return now_; }
  Picoseconds next_due() const;

  // Delivers every event due up to `t` in order, then sets now to `t`.
  void advance_to(Picoseconds t);
  // Moves now to `t` when nothing is due up to `t` (the caller has checked).
  void advance_idle(Picoseconds t) {
    if (t > now_) now_ = t;
  }
  // Forgets all events and sets the time back to 0 (power-on).
  void clear();

 private:
  friend class ScheduledEvent;
  void insert(ScheduledEvent& event);
  void remove(ScheduledEvent& event);
  static bool earlier(const ScheduledEvent* a, const ScheduledEvent* b);
  void place(size_t index, ScheduledEvent* event);
  void sift_up(size_t index);
  void sift_down(size_t index);
  void note_front();

  Picoseconds now_ = 0;
  uint64_t next_order_ = 1;
  std::vector<ScheduledEvent*> heap_;
  Picoseconds next_due_ = kNever;  // of the heap's front, asked at every board call
};

// A slot that holds at most one pending event of a model, with the callback it
// runs, and replaces the pending event on reschedule.
class ScheduledEvent {
 public:
  using Callback = std::function<void()>;

  ScheduledEvent(EventQueue& queue, Callback callback)
      : queue_(queue), callback_(std::move(callback)) {}
  ScheduledEvent(const ScheduledEvent&) = delete;
  ScheduledEvent& operator=(const ScheduledEvent&) = delete;
  ~ScheduledEvent() { cancel(); }

  // Due at `due` (not before now), replacing what was pending.
  void schedule(Picoseconds due);
  // Makes the pending event the one at `due` (none: cancelled); an event already
  // pending at that time stays, with its place among events of the same time.
  void reschedule(std::optional<Picoseconds> due);
  void reschedule(Picoseconds due) {
    if (!pending() || due_ != due) schedule(due);
  }
  void cancel();
  bool pending() const { return index_ != kIdle; }
  Picoseconds due() const { return pending() ? due_ : kNever; }

 private:
  friend class EventQueue;
  static constexpr size_t kIdle = SIZE_MAX;

  EventQueue& queue_;
  Callback callback_;
  Picoseconds due_ = kNever;  // as asked for
  Picoseconds at_ = kNever;   // when it is delivered: due, or now if that was later
  uint64_t order_ = 0;        // breaks ties between events delivered at the same time
  size_t index_ = kIdle;      // place in the queue's heap
};

inline Picoseconds EventQueue::next_due() const {
  return next_due_;
}

}  // namespace sim
