/*
 * Turns key presses into pulls on three GPIO lines, driven by events from the queue. A press or
 * release, immediate or taken from planned_ when due, reaches the key's contact through
 * set_pressed(), which sets the contact and plans its bounce. The contact reports its edges and
 * toggles to update_lines(), which works out the lines afresh from the state of the contacts. The
 * callbacks capture the Keypad's address, so it must stay where it was built.
 */
#include "keypad.h"

#include <algorithm>

#include "noise.h"

namespace sim {
namespace {

constexpr int kFirstLine = 8;  // PA8, PA9, PA10
constexpr int kLineCount = 3;
constexpr uint32_t kPa8 = 1u << 8, kPa9 = 1u << 9, kPa10 = 1u << 10;

// Lines each key pulls, indexed by Key.
constexpr std::array<uint32_t, kKeyCount> kKeyLines = {kPa10, kPa9, kPa9 | kPa10, kPa8};

constexpr PinDrive kPulledLow{DriveStrength::Medium, false};

// Noise indices of one edge: the count of bounces, then one instant per toggle.
constexpr uint64_t kNoisePerEdge = 16;
// One edge uses at most 1 + 2 * 4 = 9 indices, within its 16, so no two edges share noise.
constexpr uint64_t kMaxBounces = 4;

}  // namespace

std::optional<Key> key_from_letter(char letter) {
  switch (letter) {
    case 'A':
    case 'a':
      return Key::A;
    case 'B':
    case 'b':
      return Key::B;
    case 'C':
    case 'c':
      return Key::C;
    case 'D':
    case 'd':
      return Key::D;
    default:
      return std::nullopt;
  }
}

BouncingContact::BouncingContact(EventQueue& events, Listener on_change)
    : events_(events),
      on_change_(std::move(on_change)),
      toggle_event_(events, [this] { toggle(); }) {}

void BouncingContact::configure(Picoseconds bounce, uint64_t noise_seed) {
  bounce_ = bounce;
  noise_seed_ = noise_seed;
}

void BouncingContact::set_pressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  closed_ = pressed;  // the first touch (or break) happens at the edge itself
  // Planned before the index moves on, so the first edge after a reset draws from index 0.
  plan_bounce(events_.now());
  ++edge_index_;
  on_change_();
}

void BouncingContact::reset() {
  pressed_ = closed_ = false;
  edge_index_ = 0;
  toggles_.clear();
  next_toggle_ = 0;
  toggle_event_.cancel();
}

// An even number of toggles strictly inside (edge, edge + bounce), so the
// contact ends where the finger put it.
void BouncingContact::plan_bounce(Picoseconds edge_time) {
  // Toggles left from the last edge would flip the contact away from the state just set.
  toggles_.clear();
  next_toggle_ = 0;
  toggle_event_.cancel();
  // No instant lies strictly inside a bounce this short, and at 1 the modulo below would divide by
  // zero.
  if (bounce_ < 2) return;
  const uint64_t base = edge_index_ * kNoisePerEdge;
  const uint64_t bounces = 1 + noise_bits(noise_seed_, base) % kMaxBounces;
  for (uint64_t k = 1; k <= 2 * bounces; ++k) {
    // A bounce of 1000 ps gives offsets from 1 to 999 ps.
    toggles_.push_back(edge_time + 1 + noise_bits(noise_seed_, base + k) % (bounce_ - 1));
  }
  std::sort(toggles_.begin(), toggles_.end());
  schedule_next_toggle();
}

void BouncingContact::schedule_next_toggle() {
  if (next_toggle_ < toggles_.size()) toggle_event_.schedule(toggles_[next_toggle_]);
}

void BouncingContact::toggle() {
  closed_ = !closed_;
  ++next_toggle_;
  schedule_next_toggle();
  on_change_();
}

Keypad::Keypad(EventQueue& events, GpioPort& gpioa, KeypadConfig config)
    : events_(events),
      gpioa_(gpioa),
      driver_(gpioa.attach_driver()),
      contacts_{BouncingContact(events, [this] { update_lines(); }),
                BouncingContact(events, [this] { update_lines(); }),
                BouncingContact(events, [this] { update_lines(); }),
                BouncingContact(events, [this] { update_lines(); })},
      next_action_(events, [this] { run_due_actions(); }) {
  set_config(config);
}

void Keypad::set_config(const KeypadConfig& config) {
  config_ = config;
  for (size_t i = 0; i < contacts_.size(); ++i) {
    contacts_[i].configure(config.bounce, noise_bits(config.seed, i));
  }
}

void Keypad::press(Key key, Picoseconds duration) {
  hold(key);
  plan(events_.now() + duration, {key, false});
}

void Keypad::press_at(Key key, Picoseconds start, Picoseconds duration) {
  // Clamped before the release is worked out, so the press keeps its full length: start 5, now 8
  // and duration 10 release at 18.
  start = std::max(start, events_.now());
  plan(start, {key, true});
  plan(start + duration, {key, false});
}

// Planned actions stay, so a press due later still happens.
void Keypad::release_all() {
  for (BouncingContact& c : contacts_) c.set_pressed(false);
}

void Keypad::power_on() {
  planned_.clear();
  next_action_.cancel();
  for (BouncingContact& c : contacts_) c.reset();
  // reset() does not call back, so the lines have to be brought up to date here.
  update_lines();
}

void Keypad::plan(Picoseconds when, Action action) {
  planned_.emplace(when, action);
  const Picoseconds first = planned_.begin()->first;
  if (next_action_.due() != first) next_action_.schedule(first);
}

void Keypad::run_due_actions() {
  // Takes every action due by now, since several can share one instant.
  while (!planned_.empty() && planned_.begin()->first <= events_.now()) {
    const Action action = planned_.begin()->second;
    planned_.erase(planned_.begin());
    contact(action.key).set_pressed(action.down);
  }
  if (!planned_.empty()) next_action_.schedule(planned_.begin()->first);
}

void Keypad::update_lines() {
  uint32_t pulled = 0;
  for (size_t i = 0; i < contacts_.size(); ++i) {
    // With B and C closed PA9 is pulled by both; opening B leaves it low because C still sets its
    // bit.
    if (contacts_[i].closed()) pulled |= kKeyLines[i];
  }
  for (int pin = kFirstLine; pin < kFirstLine + kLineCount; ++pin) {
    gpioa_.drive(driver_, pin, (pulled >> pin) & 1u ? kPulledLow : PinDrive{});
  }
}

}  // namespace sim
