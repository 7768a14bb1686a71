// The counter's four keys as a terminal types them. A terminal tells no key-up,
// only letters: a letter is a tap, or, while the terminal repeats it, part of a
// hold. A tap is a clean press of kTapDown followed by kTapUp with the key up,
// long enough for the firmware's debounce (a press of 66 ms always counts), so
// taps typed faster than that queue and each counts once. A letter that follows
// the one before closer than kRepeatGap is the terminal repeating a held key:
// the key then stays down until the letters stop (kRepeatRelease after the
// last). A toggle holds a key down until it is toggled again, for holds a
// terminal cannot type (its repeat starts only after its delay, so a held
// letter gives a tap first).
//
// Letters are timed on the wall clock, which is the terminal's; the key's edges
// are planned in simulated time, which is the counter's, so a tap lasts as long
// on the counter whether the run is paced, fast or paused.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "instrument.h"

namespace quarlo_sim::panel {

class CounterKeys {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr sim::Picoseconds kTapDown = 80 * sim::kMillisecond;
  static constexpr sim::Picoseconds kTapUp = 80 * sim::kMillisecond;
  static constexpr auto kRepeatGap = std::chrono::milliseconds(45);
  static constexpr auto kRepeatRelease = std::chrono::milliseconds(120);

  struct Edge {
    sim::Picoseconds at;
    sim::Key key;
    bool down;
    bool operator==(const Edge&) const = default;
  };
  enum class Hold { None, Repeating, Toggled };

  // A letter of `key` typed at `wall`, when the counter's time is `now`.
  void type(sim::Key key, Clock::time_point wall, sim::Picoseconds now);
  // The hold key for `key`: down until the next toggle. A toggle repeated by
  // the terminal (closer than kRepeatGap) changes nothing.
  void toggle(sim::Key key, Clock::time_point wall, sim::Picoseconds now);
  // Lets go of the keys whose repeated letters stopped before `wall`.
  void release_stopped(Clock::time_point wall, sim::Picoseconds now);

  // The time of the first edge still planned; sim::kNever when none is.
  sim::Picoseconds next_edge() const;
  // The edges due by `now`, in time order, taken off the plan.
  std::vector<Edge> take_due(sim::Picoseconds now);
  Hold hold(sim::Key key) const { return keys_[index(key)].hold; }

 private:
  struct PlannedEdge {
    sim::Picoseconds at;
    bool down;
  };
  struct KeyState {
    std::deque<PlannedEdge> planned;
    bool down_at_end = false;        // once every planned edge has come
    sim::Picoseconds last_down = 0;  // the latest down edge, planned or come
    sim::Picoseconds free_at = 0;    // when a new tap may start
    Hold hold = Hold::None;
    std::optional<Clock::time_point> last_letter;
    std::optional<Clock::time_point> last_toggle;
    Clock::time_point release_due{};
  };

  static size_t index(sim::Key key) { return static_cast<size_t>(key); }
  static void plan(KeyState& key, sim::Picoseconds at, bool down);
  static void tap(KeyState& key, sim::Picoseconds now);
  // The key is down from now on: a release still to come is dropped, or a
  // press planned.
  static void keep_down(KeyState& key, sim::Picoseconds now);
  // The key goes up, after it has been down for at least kTapDown.
  static void let_go(KeyState& key, sim::Picoseconds now);

  std::array<KeyState, sim::kKeyCount> keys_;
};

}  // namespace quarlo_sim::panel
