#include "skip_monitor.h"

#include <algorithm>

namespace sim {

void SkipMonitor::reset() {
  pass_started_ = false;
  pass_start_.clear();
  last_read_ = {};
  poll_state_.clear();
  poll_state_call_ = 0;
  polling_ = Polling::None;
}

Picoseconds SkipMonitor::horizon(const PassLog& log) const {
  Picoseconds until = std::min(events_.next_due(), cpu_.deadline());
  for (size_t i = 0; i < log.size && until > 0; ++i) {
    const Read& r = log.reads[i];
    until = std::min(until, r.model->stable_until(r.offset, r.width, r.value));
  }
  return until;
}

// ---------------------------------------------------------------- polling reads

bool SkipMonitor::pays(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics) const {
  const uint64_t calls = accesses + intrinsics;
  if (calls == 0) return false;
  const uint64_t state_bytes = memory_.variable_bytes() + kTypicalStackBytes;
  const uint64_t worth = (state_bytes / kBytesComparedPerCall + calls - 1) / calls;
  return cpu_.repeats_fit(horizon, accesses, intrinsics, worth);
}

void SkipMonitor::poll_again(const Read& read, uint64_t call, const void* frame) {
  if (!quiet()) return;
  const Picoseconds until = std::min({read.model->stable_until(read.offset, read.width, read.value),
                                      events_.next_due(), cpu_.deadline()});
  if (polling_ == Polling::Kept && poll_state_call_ + 1 == call &&
      poll_state_.matches(memory_, frame)) {
    // The same read from the same state twice: each further one repeats it until
    // the value may change or something is due.
    counts_.polls += cpu_.repeat_before(until, 1, 0);
    last_read_.call = poll_state_call_ = cpu_.board_calls();
  } else if (pays(until, 1, 0) && poll_state_.take(memory_, frame)) {
    // The loop may close at the next read: keep the state it must come back to.
    polling_ = Polling::Kept;
    poll_state_call_ = call;
  } else {
    polling_ = Polling::Declined;  // too short a wait to pay for the snapshots, this time round
  }
}

// ---------------------------------------------------------------- idle passes

void SkipMonitor::start_pass() {
  pass_started_ = true;
  pass_disturbances_ = cpu_.disturbances();
  pass_accesses_ = cpu_.calls_of(Cost::RegisterAccess);
  pass_intrinsics_ = cpu_.calls_of(Cost::Intrinsic);
  pass_log_.size = 0;
  pass_log_.overflow = false;
}

void SkipMonitor::at_idle_step(const void* frame) {
  ++counts_.idle_steps;
  if (frame == nullptr) ++counts_.blind_entries;
  if (!settings_.idle_passes || frame == nullptr) {
    pass_started_ = false;
    return;
  }
  const bool primask = cpu_.primask();
  const bool clean =
      pass_started_ && cpu_.disturbances() == pass_disturbances_ && !pass_log_.overflow;
  const uint64_t accesses = cpu_.calls_of(Cost::RegisterAccess) - pass_accesses_;
  const uint64_t intrinsics = cpu_.calls_of(Cost::Intrinsic) - pass_intrinsics_;
  const Picoseconds next = std::min(events_.next_due(), cpu_.deadline());
  bool at_fixed_point = false;
  if (clean && quiet() && !pass_start_.empty() && primask == pass_start_primask_ &&
      pass_start_.matches(memory_, frame)) {
    // The pass just ended led from its start back to it: a fixed point.
    std::swap(fixed_.state, pass_start_);
    fixed_.primask = primask;
    fixed_.log = pass_log_;
    fixed_.accesses = accesses;
    fixed_.intrinsics = intrinsics;
    fixed_known_ = at_fixed_point = true;
  } else {
    at_fixed_point = quiet() && fixed_known_ && primask == fixed_.primask &&
                     pays(next, fixed_.accesses, fixed_.intrinsics) &&
                     fixed_.state.matches(memory_, frame);
  }
  if (at_fixed_point) {
    pass_start_.clear();
    counts_.passes += cpu_.repeat_before(horizon(fixed_.log), fixed_.accesses, fixed_.intrinsics);
  } else if (quiet() && pays(next, accesses, intrinsics)) {
    // The pass now starting may lead back here.
    pass_start_primask_ = primask;
    pass_start_.take(memory_, frame);
  } else {
    pass_start_.clear();  // too little time before the next event to pay for the snapshots
  }
  start_pass();
}

}  // namespace sim
