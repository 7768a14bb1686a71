/*
 * Keeps the pending slots in a binary min-heap of pointers and runs their callbacks as time
 * advances. A slot fixes its delivery time, then enters or leaves the heap, which writes each
 * moved slot's new place back into it and refreshes the cached due time of the front. A slot has
 * left the heap before its callback runs.
 */
#include "event_queue.h"

namespace sim {

EventQueue::~EventQueue() {
  clear();
}

bool EventQueue::earlier(const ScheduledEvent* a, const ScheduledEvent* b) {
  return a->at_ != b->at_ ? a->at_ < b->at_ : a->order_ < b->order_;
}

void EventQueue::place(size_t index, ScheduledEvent* event) {
  heap_[index] = event;
  event->index_ = index;
}

void EventQueue::sift_up(size_t index) {
  ScheduledEvent* event = heap_[index];
  while (index > 0) {
    const size_t parent = (index - 1) / 2;
    if (!earlier(event, heap_[parent])) break;
    place(index, heap_[parent]);
    index = parent;
  }
  place(index, event);
}

void EventQueue::sift_down(size_t index) {
  ScheduledEvent* event = heap_[index];
  const size_t size = heap_.size();
  for (;;) {
    size_t child = 2 * index + 1;
    if (child >= size) break;
    if (child + 1 < size && earlier(heap_[child + 1], heap_[child])) ++child;
    if (!earlier(heap_[child], event)) break;
    place(index, heap_[child]);
    index = child;
  }
  place(index, event);
}

void EventQueue::insert(ScheduledEvent& event) {
  event.order_ = next_order_++;
  heap_.push_back(&event);
  sift_up(heap_.size() - 1);
  note_front();
}

void EventQueue::remove(ScheduledEvent& event) {
  const size_t index = event.index_;
  event.index_ = ScheduledEvent::kIdle;
  ScheduledEvent* last = heap_.back();
  heap_.pop_back();
  if (last != &event) {
    heap_[index] = last;
    last->index_ = index;
    // The last slot may come from another branch and belong above the hole. With times 1, 10, 2,
    // 11, 12, 3, removing 11 puts 3 under 10, so it must rise.
    if (index > 0 && earlier(last, heap_[(index - 1) / 2])) {
      sift_up(index);
    } else {
      sift_down(index);
    }
  }
  note_front();
}

void EventQueue::note_front() {
  next_due_ = heap_.empty() ? kNever : heap_.front()->at_;
}

void EventQueue::advance_to(Picoseconds t) {
  while (!heap_.empty() && heap_.front()->at_ <= t) {
    ScheduledEvent& event = *heap_.front();
    remove(event);
    // Set before the callback, so that what it schedules is clamped to the event's own time.
    if (event.at_ > now_) now_ = event.at_;
    event.callback_();  // may schedule this and other slots again
  }
  if (t > now_) now_ = t;
}

void EventQueue::clear() {
  // Idle slots keep a later cancel or destructor from reaching into the emptied heap.
  for (ScheduledEvent* event : heap_) event->index_ = ScheduledEvent::kIdle;
  heap_.clear();
  note_front();
  now_ = 0;
}

void ScheduledEvent::schedule(Picoseconds due) {
  if (pending()) queue_.remove(*this);
  due_ = due;
  // At time 500 a request for 300 gives at_ 500 but due_ 300, so rescheduling to 300 again leaves
  // it in place.
  at_ = due < queue_.now() ? queue_.now() : due;
  queue_.insert(*this);
}

void ScheduledEvent::reschedule(std::optional<Picoseconds> due) {
  if (!due) return cancel();
  reschedule(*due);
}

void ScheduledEvent::cancel() {
  if (pending()) queue_.remove(*this);
  due_ = at_ = kNever;
}

}  // namespace sim
