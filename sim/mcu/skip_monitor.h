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
  void set_firmware_memory(const FirmwareMemory& memory) { memory_ = memory; }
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
    const uint64_t disturbances = cpu_.disturbances();
    // The board call before was this read with the same value, and nothing else happened.
    const bool repeat = last_read_.call + 1 == call && last_read_.disturbances == disturbances &&
                        last_read_.window_offset == window_offset && last_read_.width == width &&
                        last_read_.value == value;
    last_read_ = {call, disturbances, window_offset, width, value};
    if (!repeat) {
      polling_ = Polling::None;
    } else if (polling_ != Polling::Declined) {
      poll_again({&model, offset, width, value}, call, frame);
    }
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
  };
  static constexpr size_t kMaxPassReads = 16;
  struct PassLog {
    std::array<Read, kMaxPassReads> reads{};
    size_t size = 0;
    bool overflow = false;
  };
  // A pass learnt to lead from `state` back to it.
  struct FixedPoint {
    FirmwareSnapshot state;
    bool primask = false;
    PassLog log;
    uint64_t accesses = 0;
    uint64_t intrinsics = 0;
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
  void start_pass();
  // A read repeated: keep the state, or skip the reads that repeat it.
  void poll_again(const Read& read, uint64_t call, const void* frame);

  Cpu& cpu_;
  Nvic& nvic_;
  EventQueue& events_;
  SkipSettings settings_;
  FirmwareMemory memory_;
  SkipCounts counts_;

  // The pass under way since the last entry of the idle step.
  bool pass_started_ = false;
  uint64_t pass_disturbances_ = 0, pass_accesses_ = 0, pass_intrinsics_ = 0;
  PassLog pass_log_;
  // The state at the start of the pass under way, when the pass before was clean.
  FirmwareSnapshot pass_start_;
  bool pass_start_primask_ = false;
  FixedPoint fixed_;
  bool fixed_known_ = false;

  // The read before, for polling loops.
  struct LastRead {
    uint64_t call = 0;
    uint64_t disturbances = 0;
    uint32_t window_offset = 0;
    unsigned width = 0;
    uint32_t value = 0;
  } last_read_;
  // Where a run of repeated reads stands: nothing decided, its state kept (at
  // poll_state_call_), or not worth a snapshot until the run ends.
  enum class Polling : uint8_t { None, Kept, Declined } polling_ = Polling::None;
  FirmwareSnapshot poll_state_;
  uint64_t poll_state_call_ = 0;
};

}  // namespace sim
