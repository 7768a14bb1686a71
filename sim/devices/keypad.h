// The counter's four keys. They have no lines of their own: each key pulls
// display data lines to ground through a resistor, "D" pulls PA8, "B" PA9,
// "A" PA10 and "C" PA9 and PA10 together. A line is low while any key that
// pulls it is closed. The resistor makes the pull a medium drive, so an input
// with its pull-up reads low while a key is down, and a push-pull output of
// the controller keeps its level without contention.
//
// Presses are given as closed intervals of a key: open-ended (hold/release),
// starting now for a duration, or at any later instant. Several keys may be
// down at once. A key is one finger: a later action on the same key replaces
// its state (a release ends an earlier hold too).
//
// Optional contact bounce: for `bounce` after each press and each release the
// contact opens and closes again one to four times at pseudo-random instants,
// then settles. The instants come from the seed, the key and the index of the
// key's edge, so they do not depend on when or how often anyone looks.
//
// Not modelled: analog levels while a contact bounces (a contact is open or
// closed), the display's own drive of the shared lines (the display model
// drives them during its reads), keys held through power-on (power_on()
// releases every key and starts the edge count again, so a run after a
// power cycle bounces as it did the first time).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "event_queue.h"
#include "gpio_port.h"
#include "sim_time.h"

namespace sim {

enum class Key : uint8_t { A, B, C, D };
inline constexpr int kKeyCount = 4;

// 'A'..'D' (either case) to a key.
std::optional<Key> key_from_letter(char letter);

struct KeypadConfig {
  Picoseconds bounce = 0;  // 0: clean contacts
  uint64_t seed = 1;
};

// One key's contact: follows the finger, with bounce after every edge.
class BouncingContact {
 public:
  using Listener = std::function<void()>;

  BouncingContact(EventQueue& events, Listener on_change);
  void configure(Picoseconds bounce, uint64_t noise_seed);
  void set_pressed(bool pressed);
  bool pressed() const { return pressed_; }
  bool closed() const { return closed_; }
  // Open, no bounce pending, edges counted from 0 again (power-on).
  void reset();

 private:
  void plan_bounce(Picoseconds edge_time);
  void schedule_next_toggle();
  void toggle();

  EventQueue& events_;
  Listener on_change_;
  Picoseconds bounce_ = 0;
  uint64_t noise_seed_ = 0;
  bool pressed_ = false;
  bool closed_ = false;
  uint64_t edge_index_ = 0;
  std::vector<Picoseconds> toggles_;  // instants still to come, ascending
  size_t next_toggle_ = 0;
  ScheduledEvent toggle_event_;
};

class Keypad {
 public:
  Keypad(EventQueue& events, GpioPort& gpioa, KeypadConfig config = {});

  void set_config(const KeypadConfig& config);
  const KeypadConfig& config() const { return config_; }

  // A press that starts now and ends `duration` later.
  void press(Key key, Picoseconds duration);
  // A press that starts at `start` (now if earlier) and lasts `duration`.
  void press_at(Key key, Picoseconds start, Picoseconds duration);
  void hold(Key key) { contact(key).set_pressed(true); }
  void release(Key key) { contact(key).set_pressed(false); }
  void release_all();
  // Whether the finger is on the key (the contact may still bounce).
  bool held(Key key) const { return contacts_[index(key)].pressed(); }

  // After the controller's power-on: every key up, planned presses dropped
  // (the event queue has forgotten them).
  void power_on();

 private:
  struct Action {
    Key key;
    bool down;
  };

  static size_t index(Key key) { return static_cast<size_t>(key); }
  BouncingContact& contact(Key key) { return contacts_[index(key)]; }
  void plan(Picoseconds when, Action action);
  void run_due_actions();
  void update_lines();

  EventQueue& events_;
  GpioPort& gpioa_;
  int driver_;
  KeypadConfig config_;
  std::array<BouncingContact, kKeyCount> contacts_;
  std::multimap<Picoseconds, Action> planned_;  // equal times keep their order
  ScheduledEvent next_action_;
};

}  // namespace sim
