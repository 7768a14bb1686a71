// Exact skips of firmware execution that would repeat identically until the
// next event. Two stretches repeat:
//
// - A pass of the foreground idle step (from one entry of the idle step to the
//   next). A pass is learnt as a fixed point when it ran from a state (RAM,
//   stack, registers, PRIMASK) back to the same state, made no write, no WFI,
//   took no exception, delivered no event, and read only registers whose models
//   claim the value read stable. Whenever the idle step is entered in that state
//   again with no interrupt pending, the passes that fit wholly before the next
//   event, the deadline and the end of every read's claim are charged at once.
// - A polling read: the same register read from the same place with the
//   firmware's state unchanged since the read before, which returned the same
//   value. The reads that fit before the model's claim ends (or the next event)
//   are charged at once, and the last of them returns.
//
// The firmware's state is compared through snapshots (firmware_snapshot.h);
// where no entry frame is known (no hook), nothing is skipped.
#pragma once

#include <array>
#include <cstdint>

#include "cpu.h"
#include "event_queue.h"
#include "firmware_snapshot.h"
#include "nvic.h"
#include "peripheral.h"

namespace sim {

struct SkipSettings {
  bool idle_passes = true;
  bool polling = true;
};

struct SkipCounts {
  uint64_t passes = 0;         // idle passes charged without running
  uint64_t polls = 0;          // polling reads charged without running
  uint64_t idle_steps = 0;     // entries of the idle step seen through its hook
  uint64_t blind_entries = 0;  // entries that came without the firmware's frame
};

class SkipMonitor {
 public:
  SkipMonitor(Cpu& cpu, Nvic& nvic, EventQueue& events) : cpu_(cpu), nvic_(nvic), events_(events) {}

  void configure(const SkipSettings& settings) { settings_ = settings; }
  const SkipSettings& settings() const { return settings_; }
  void set_firmware_memory(const FirmwareMemory& memory) {
    memory_ = memory;
    state_bytes_ = memory.compared_bytes() + kTypicalStackBytes;
  }
  // Power-on: what was learnt about the firmware's passes is kept (the firmware
  // is the same); what was under way is dropped.
  void reset();

  // After a register read of the firmware at `frame`, the entry frame of its read.
  void after_read(const Peripheral& model, uint32_t offset, unsigned width, uint32_t value,
                  uint32_t window_offset, const void* frame) {
    if (pass_started_) {
      if (pass_log_.size < kMaxPassReads) {
        Read& logged = pass_log_.reads[pass_log_.size++];  // field by field: no copy of a temporary
        logged.model = &model;
        logged.offset = offset;
        logged.width = width;
        logged.value = value;
      } else {
        pass_log_.overflow = true;
      }
    }
    if (!settings_.polling) return;
    const uint64_t call = cpu_.board_calls();
    const uint64_t effects = cpu_.effects();
    // The board call before was this read with the same value, and the firmware
    // did nothing else and had nothing done to it (events may have come).
    const bool repeat = last_read_.call + 1 == call && last_read_.effects == effects &&
                        last_read_.window_offset == window_offset && last_read_.width == width &&
                        last_read_.value == value;
    last_read_ = {call, effects, window_offset, width, value};
    if (!repeat) {
      polling_ = Polling::None;
      run_reads_ = 0;
      return;
    }
    ++run_reads_;
    if (polling_ == Polling::Deferred && run_reads_ >= reads_worth_a_snapshot())
      polling_ = Polling::None;  // the wait has lasted long enough to try again
    if (polling_ == Polling::None || polling_ == Polling::Kept)
      poll_again({&model, offset, width, value}, call, frame);
  }
  // At an entry of the idle step, with the frame of that entry.
  void at_idle_step(const void* frame);

  const SkipCounts& counts() const { return counts_; }

 private:
  struct Read {
    const Peripheral* model;
    uint32_t offset;
    unsigned width;
    uint32_t value;
    bool operator==(const Read&) const = default;
  };
  struct Taken {
    int exception;
    uint64_t call;  // board calls of the pass before its entry
    bool operator==(const Taken&) const = default;
  };
  static constexpr size_t kMaxPassReads = 16;
  static constexpr size_t kMaxPassExceptions = 4;
  // All the firmware takes in during a pass: the values it read, the
  // exceptions and where they came, and its board calls. Two passes from the
  // same state with equal logs ran alike and end in the same state.
  struct PassLog {
    std::array<Read, kMaxPassReads> reads{};
    size_t size = 0;
    std::array<Taken, kMaxPassExceptions> exceptions{};
    size_t exception_count = 0;
    bool overflow = false;
    uint64_t accesses = 0;
    uint64_t intrinsics = 0;
    bool same_as(const PassLog& other) const;
  };
  // A pass learnt to lead from `state` back to it, and other passes seen to
  // lead from it back to it (with an interrupt that left the RAM as it was).
  static constexpr size_t kKnownCycles = 4;
  struct FixedPoint {
    FirmwareSnapshot state;
    bool primask = false;
    PassLog log;
    std::array<PassLog, kKnownCycles> cycles{};
    size_t cycle_count = 0;
    size_t next_cycle = 0;
  };

  // The earliest end of the reads' claims, of the next event and of the deadline.
  Picoseconds horizon(const PassLog& log) const;
  bool quiet() const { return !nvic_.any_pending_enabled(); }
  // Whether repeating a stretch of these board calls up to `horizon` saves more
  // than the snapshots that prove it cost: comparing this many bytes of state
  // costs about one board call.
  static constexpr size_t kBytesComparedPerCall = 256;
  static constexpr size_t kTypicalStackBytes = 512;
  bool pays(Picoseconds horizon, uint64_t accesses, uint64_t intrinsics) const;
  // How many repeats of one read cost as much as the snapshots that prove a loop.
  uint64_t reads_worth_a_snapshot() const;
  void start_pass();
  // Completes the log of the pass just ended: its board calls and exceptions.
  void finish_pass_log();
  // The pass just ended began at the fixed point, and its log is that of a
  // pass known to lead back to it: the firmware is deterministic, so it is
  // there again without a look at its RAM.
  bool known_cycle() const;
  void remember_cycle();
  // A read repeated: keep the state, or skip the reads that repeat it.
  void poll_again(const Read& read, uint64_t call, const void* frame);

  Cpu& cpu_;
  Nvic& nvic_;
  EventQueue& events_;
  SkipSettings settings_;
  FirmwareMemory memory_;
  size_t state_bytes_ = kTypicalStackBytes;  // about what a snapshot holds
  SkipCounts counts_;

  // The pass under way since the last entry of the idle step.
  bool pass_started_ = false;
  uint64_t pass_disturbances_ = 0, pass_calls_ = 0, pass_exceptions_ = 0;
  uint64_t pass_accesses_ = 0, pass_intrinsics_ = 0;
  PassLog pass_log_;
  // The state at the start of the pass under way, when the pass before was clean.
  FirmwareSnapshot pass_start_;
  bool pass_start_primask_ = false;
  FixedPoint fixed_;
  bool fixed_known_ = false;
  bool pass_from_fixed_ = false;  // the pass under way began at the fixed point

  // The read before, for polling loops.
  struct LastRead {
    uint64_t call = 0;
    uint64_t effects = 0;
    uint32_t window_offset = 0;
    unsigned width = 0;
    uint32_t value = 0;
  } last_read_;
  // Where a run of repeated reads stands: nothing decided, its state kept (at
  // poll_state_call_), too short a wait so far to pay for a snapshot, or a loop
  // whose state changes each time round (until the run ends).
  enum class Polling : uint8_t { None, Kept, Deferred, Declined } polling_ = Polling::None;
  // Repeated reads of the run under way. A wait that already lasted as long as
  // a snapshot costs is worth one even where the next event is near: each
  // event between reads ends a skip, not the run.
  uint64_t run_reads_ = 0;
  FirmwareSnapshot poll_state_;
  uint64_t poll_state_call_ = 0;
  // The kept state was seen to come back at the next read: from it, with the
  // same value read, the loop comes back to it again.
  bool poll_proven_ = false;
};

}  // namespace sim
