/*
 * Decides when repeated firmware execution may be charged to the core instead of being run. A
 * register read that repeats the one before reaches poll_again(), while at_idle_step() judges the
 * whole pass since the last idle entry. Both act only while quiet() holds, let pays() weigh the
 * cost of a snapshot, and need a returned state as proof before the core charges repeats. Reads
 * gather in pass_log_ during a pass; finish_pass_log() closes it at the next idle entry and
 * start_pass() opens the following one.
 */
#include "skip_monitor.h"

#include <algorithm>

namespace sim {

void SkipMonitor::reset() {
  pass_started_ = false;
  pass_from_fixed_ = false;
  pass_start_.clear();
  last_read_ = {};
  poll_state_.clear();
  poll_state_call_ = 0;
  poll_proven_ = false;
  polling_ = Polling::None;
  run_reads_ = 0;
}

Picoseconds SkipMonitor::horizon(const PassLog& log) const {
  Picoseconds until = std::min(events_.next_due(), cpu_.deadline());
  // A claim of 0 ends the loop early, since no later claim can lower the minimum.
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
  // Rounded up: with 8704 state bytes the snapshots cost 34 calls, so a pass of 3 calls needs (34
  // + 2) / 3 = 12 repeats.
  const uint64_t worth = (state_bytes_ / kBytesComparedPerCall + calls - 1) / calls;
  return cpu_.repeats_fit(horizon, accesses, intrinsics, worth);
}

uint64_t SkipMonitor::reads_worth_a_snapshot() const {
  return state_bytes_ / kBytesComparedPerCall;
}

void SkipMonitor::poll_again(const Read& read, uint64_t call, const void* frame) {
  // polling_ stays as it is here, but poll_state_call_ falls behind, so a later Kept read fails
  // the test for consecutive calls and goes back to the snapshot decision.
  if (!quiet()) return;
  const Picoseconds until = std::min({read.model->stable_until(read.offset, read.width, read.value),
                                      events_.next_due(), cpu_.deadline()});
  if (polling_ == Polling::Kept && poll_state_call_ + 1 == call) {
    if (poll_proven_ || poll_state_.matches(memory_, frame)) {
      // The same read from the same state twice: each further one repeats it
      // until the value may change or something is due.
      poll_proven_ = true;
      counts_.polls += cpu_.repeat_before(until, 1, 0);
      // Both marks take the count after the charge, so the next real read still follows directly:
      // with the count at 140, a read at call 141 continues the run.
      last_read_.call = poll_state_call_ = cpu_.board_calls();
    } else {
      polling_ = Polling::Declined;  // the loop changes its state each time round (a count)
    }
  } else if (!pays(until, 1, 0) && run_reads_ < reads_worth_a_snapshot()) {
    polling_ = Polling::Deferred;  // too short a wait so far to pay for the snapshots
  } else if (poll_state_.take(memory_, frame)) {
    // The loop may close at the next read: keep the state it must come back to.
    polling_ = Polling::Kept;
    poll_state_call_ = call;
    poll_proven_ = false;
  } else {
    polling_ = Polling::Declined;  // no frame to compare
  }
}

// ---------------------------------------------------------------- idle passes

bool SkipMonitor::PassLog::same_as(const PassLog& other) const {
  // A log that overflowed is incomplete and equals nothing, not even itself.
  if (overflow || other.overflow || size != other.size ||
      exception_count != other.exception_count || accesses != other.accesses ||
      intrinsics != other.intrinsics)
    return false;
  // Only the first `size` entries count; those behind may be left over from earlier passes, as
  // start_pass() resets the sizes alone.
  return std::equal(reads.begin(), reads.begin() + size, other.reads.begin()) &&
         std::equal(exceptions.begin(), exceptions.begin() + exception_count,
                    other.exceptions.begin());
}

void SkipMonitor::start_pass() {
  pass_started_ = true;
  pass_disturbances_ = cpu_.disturbances();
  pass_calls_ = cpu_.board_calls();
  pass_exceptions_ = cpu_.exceptions_taken();
  pass_accesses_ = cpu_.calls_of(Cost::RegisterAccess);
  pass_intrinsics_ = cpu_.calls_of(Cost::Intrinsic);
  pass_log_.size = 0;
  pass_log_.exception_count = 0;
  pass_log_.overflow = false;
}

void SkipMonitor::finish_pass_log() {
  pass_log_.accesses = cpu_.calls_of(Cost::RegisterAccess) - pass_accesses_;
  pass_log_.intrinsics = cpu_.calls_of(Cost::Intrinsic) - pass_intrinsics_;
  const uint64_t taken = cpu_.exceptions_taken() - pass_exceptions_;
  if (taken > kMaxPassExceptions || taken > Cpu::kTakenKept) {
    pass_log_.overflow = true;
    return;
  }
  for (uint64_t i = 0; i < taken; ++i) {
    const Cpu::TakenException& t = cpu_.taken(pass_exceptions_ + i);
    // Counted from the start of the pass, so that passes at different times compare equal: an
    // entry at call 1207 of a pass begun at 1200 is stored as 7.
    pass_log_.exceptions[i] = {t.exception, t.board_call - pass_calls_};
  }
  pass_log_.exception_count = taken;
}

bool SkipMonitor::known_cycle() const {
  if (pass_log_.same_as(fixed_.log)) return true;
  for (size_t i = 0; i < fixed_.cycle_count; ++i)
    if (pass_log_.same_as(fixed_.cycles[i])) return true;
  return false;
}

void SkipMonitor::remember_cycle() {
  if (pass_log_.overflow) return;
  fixed_.cycles[fixed_.next_cycle] = pass_log_;
  // Once all slots are filled, the oldest cycle is overwritten.
  fixed_.next_cycle = (fixed_.next_cycle + 1) % kKnownCycles;
  fixed_.cycle_count = std::min(fixed_.cycle_count + 1, kKnownCycles);
}

// Learning takes several entries. On a fresh monitor the first has no calls logged, so pays()
// refuses; the second may keep a snapshot; the third can find that state again and make it the
// fixed point.
void SkipMonitor::at_idle_step(const void* frame) {
  ++counts_.idle_steps;
  if (frame == nullptr) ++counts_.blind_entries;
  if (!settings_.idle_passes || frame == nullptr) {
    pass_started_ = pass_from_fixed_ = false;
    return;
  }
  const bool primask = cpu_.primask();
  if (pass_started_) finish_pass_log();
  const bool clean =
      pass_started_ && cpu_.disturbances() == pass_disturbances_ && !pass_log_.overflow;
  const Picoseconds next = std::min(events_.next_due(), cpu_.deadline());
  const bool from_fixed = pass_started_ && pass_from_fixed_ && primask == fixed_.primask &&
                          frame == fixed_.state.frame();
  bool at_fixed_point = false;
  if (from_fixed && quiet() && known_cycle()) {
    at_fixed_point = true;
  } else if (clean && quiet() && !pass_start_.empty() && primask == pass_start_primask_ &&
             pass_start_.matches(memory_, frame)) {
    // The pass just ended led from its start back to it: a fixed point.
    std::swap(fixed_.state, pass_start_);
    fixed_.primask = primask;
    fixed_.log = pass_log_;
    // The cycles remembered so far led back to the former state and prove nothing about this one.
    fixed_.cycle_count = fixed_.next_cycle = 0;
    fixed_known_ = at_fixed_point = true;
  } else {
    // The fixed point may also be reached from another state or by an unknown log; then only a
    // full comparison shows it.
    at_fixed_point = quiet() && fixed_known_ && primask == fixed_.primask &&
                     pays(next, fixed_.log.accesses, fixed_.log.intrinsics) &&
                     fixed_.state.matches(memory_, frame);
    if (at_fixed_point && from_fixed) remember_cycle();
  }
  pass_from_fixed_ = at_fixed_point;
  if (at_fixed_point) {
    pass_start_.clear();
    // Charged by the learnt log, not by the pass just ended, which may have held an interrupt.
    counts_.passes +=
        cpu_.repeat_before(horizon(fixed_.log), fixed_.log.accesses, fixed_.log.intrinsics);
  } else if (quiet() && pays(next, pass_log_.accesses, pass_log_.intrinsics)) {
    // The pass now starting may lead back here.
    pass_start_primask_ = primask;
    pass_start_.take(memory_, frame);
  } else {
    pass_start_.clear();  // too little time before the next event to pay for the snapshots
  }
  // Comes last, so that the counters it stores already include the passes charged above.
  start_pass();
}

}  // namespace sim
