/*
 * Turns typed letters and hold toggles into a queue of planned edges for each counter key, and
 * hands the edges over once simulated time reaches them. Wall time decides what a letter means,
 * simulated time when its edges fall. The public calls choose between tap, keep_down and let_go,
 * which plan the edges at the end of the queue, where down and up take turns.
 */
#include "quarlo_sim/panel/counter_keys.h"

#include <algorithm>

namespace quarlo_sim::panel {

void CounterKeys::type(sim::Key key, Clock::time_point wall, sim::Picoseconds now) {
  KeyState& state = keys_[index(key)];
  const bool repeated = state.last_letter && wall - *state.last_letter < kRepeatGap;
  state.last_letter = wall;
  switch (state.hold) {
    case Hold::Toggled:
      return;  // down already
    case Hold::Repeating:
      state.release_due = wall + kRepeatRelease;
      return;
    case Hold::None:
      if (!repeated) {
        tap(state, now);
        return;
      }
      // Letters at 0, 500 and 530 ms give two taps, then a hold: only the third comes within 45 ms
      // of the one before.
      keep_down(state, now);
      state.hold = Hold::Repeating;
      state.release_due = wall + kRepeatRelease;
      return;
  }
}

void CounterKeys::toggle(sim::Key key, Clock::time_point wall, sim::Picoseconds now) {
  KeyState& state = keys_[index(key)];
  const bool repeated = state.last_toggle && wall - *state.last_toggle < kRepeatGap;
  // Noted even for a repeat, so that a long run of repeats counts as one toggle.
  state.last_toggle = wall;
  if (repeated) return;
  if (state.hold == Hold::Toggled) {
    let_go(state, now);
    state.hold = Hold::None;
  } else {
    keep_down(state, now);
    state.hold = Hold::Toggled;
  }
}

void CounterKeys::release_stopped(Clock::time_point wall, sim::Picoseconds now) {
  for (KeyState& state : keys_) {
    if (state.hold != Hold::Repeating || wall < state.release_due) continue;
    let_go(state, now);
    state.hold = Hold::None;
  }
}

sim::Picoseconds CounterKeys::next_edge() const {
  sim::Picoseconds first = sim::kNever;
  for (const KeyState& state : keys_)
    if (!state.planned.empty()) first = std::min(first, state.planned.front().at);
  return first;
}

std::vector<CounterKeys::Edge> CounterKeys::take_due(sim::Picoseconds now) {
  std::vector<Edge> due;
  for (size_t i = 0; i < keys_.size(); ++i) {
    auto& planned = keys_[i].planned;
    for (; !planned.empty() && planned.front().at <= now; planned.pop_front())
      due.push_back({planned.front().at, static_cast<sim::Key>(i), planned.front().down});
  }
  // Edges were gathered key by key; the stable sort puts them in time order and leaves those of
  // equal time in key order.
  std::stable_sort(due.begin(), due.end(),
                   [](const Edge& a, const Edge& b) { return a.at < b.at; });
  return due;
}

void CounterKeys::plan(KeyState& key, sim::Picoseconds at, bool down) {
  key.planned.push_back({at, down});
  key.down_at_end = down;
  if (down) key.last_down = at;
}

// Two taps at 0 ms give a press from 0 to 80 and, as free_at is then 160, another from 160 to 240.
void CounterKeys::tap(KeyState& key, sim::Picoseconds now) {
  const sim::Picoseconds start = std::max(now, key.free_at);
  plan(key, start, true);
  plan(key, start + kTapDown, false);
  key.free_at = start + kTapDown + kTapUp;
}

void CounterKeys::keep_down(KeyState& key, sim::Picoseconds now) {
  if (key.down_at_end) return;
  if (!key.planned.empty()) {  // the last tap's release, still to come
    key.planned.pop_back();
    key.down_at_end = true;
    return;
  }
  plan(key, std::max(now, key.free_at), true);
}

void CounterKeys::let_go(KeyState& key, sim::Picoseconds now) {
  if (!key.down_at_end) return;
  // A key pressed at 1000 ms and let go at 1030 goes up at 1080, and its next press can start at
  // 1160.
  const sim::Picoseconds release = std::max(now, key.last_down + kTapDown);
  plan(key, release, false);
  key.free_at = release + kTapUp;
}

}  // namespace quarlo_sim::panel
