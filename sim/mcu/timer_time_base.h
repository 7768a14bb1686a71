// The prescaler and counter of a timer as functions of the number of source
// edges seen: exact integers, nothing ticked. The owner anchors the state at a
// point it knows exactly (a register write, a wrap, a compare match) and asks
// for the state at later source counts. Values are not wrapped here; the owner
// re-anchors at every wrap.
#pragma once

#include <cstdint>

namespace sim {

class TimeBase {
 public:
  void anchor(uint64_t source_count, uint64_t value, uint64_t prescaler_position) {
    source_base_ = source_count;
    value_base_ = value;
    position_base_ = prescaler_position;
  }
  // The prescaler divides by `divider` (PSC + 1) from the anchor on.
  void set_divider(uint64_t divider) { divider_ = divider == 0 ? 1 : divider; }
  void set_running(bool running) { running_ = running; }
  // A source that counts from 0 again (a restarted clock): go on from the
  // anchored state; the edges since the anchor are lost.
  void follow_restart(uint64_t source_count) {
    if (source_count < source_base_) source_base_ = source_count;
  }

  bool running() const { return running_; }
  uint64_t divider() const { return divider_; }
  uint64_t anchored_value() const { return value_base_; }
  uint64_t value(uint64_t source_count) const {
    return value_base_ + (running_ ? progress(source_count) / divider_ : 0);
  }
  uint64_t prescaler_position(uint64_t source_count) const {
    return running_ ? progress(source_count) % divider_ : position_base_;
  }
  // Source count at which a running counter reaches `target` (above the anchored value).
  uint64_t source_count_of(uint64_t target) const {
    return source_base_ + (target - value_base_) * divider_ - position_base_;
  }

 private:
  // Source edges counted since the anchor, plus the prescaler's start position.
  uint64_t progress(uint64_t source_count) const {
    return position_base_ + (source_count > source_base_ ? source_count - source_base_ : 0);
  }

  uint64_t source_base_ = 0;
  uint64_t value_base_ = 0;
  uint64_t position_base_ = 0;
  uint64_t divider_ = 1;
  bool running_ = false;
};

}  // namespace sim
