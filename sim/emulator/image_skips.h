// The exact skips of the emulated core, on the ideas of the host's skip monitor
// (skip_monitor.h) and on the same claims of the register models:
//
// - A pass of the idle step (from one entry of it to the next) that led from a
//   state back to it (the core's registers the same, every word it stored back
//   at its value, the free stack below the stack pointer aside), took no
//   exception, wrote no register, ran no WFI, set off no watch and read only
//   registers whose models claim the value read stable, is a template. Its
//   state is its registers, the RAM above the free stack, and the bytes of the
//   free stack it loaded before storing to them. At each entry in that state
//   with nothing pending, the passes that fit wholly before the next event,
//   the deadline and the end of every claim are charged at once, and the words
//   the template leaves in the free stack are put there. The core is in that
//   state after the template, and after any pass, an interrupted one too, that
//   led from it back to it.
// - A polling read: the same register read with the same value as the access
//   before, with the same registers, no store and nothing else between: the
//   reads that fit before the claim ends, the next event or the deadline are
//   charged at once, and the last of them returns.
//
// Time, the instruction count, the controller's counts of calls and the RAM
// (free stack included) move on exactly as if the passes and reads had run.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ram_write_log.h"
#include "stm32g431.h"

namespace sim {

// The core's registers as the skips compare them: r0-r12, SP, LR, PC, xPSR,
// MSP, PSP, PRIMASK, BASEPRI, FAULTMASK, CONTROL, FPSCR, S0-S31.
inline constexpr size_t kCoreStateRegisters = 56;
inline constexpr size_t kStackPointerIndex = 13;
using CoreRegisterValues = std::array<uint32_t, kCoreStateRegisters>;

// What both skips look at and charge. The core counts its disturbances
// (anything that is no plain repeat of its code: an exception taken or left,
// a register write, a WFI, a watch, a fault, RAM changed from outside, a
// skip) and its register accesses.
struct SkipContext {
  Stm32g431& controller;
  RamWriteLog& writes;
  std::span<uint8_t> ram;
  uint32_t ram_base = 0;  // the address of ram[0]
  std::function<void(CoreRegisterValues&)> read_registers;
  unsigned cycles_per_instruction = 1;
  Picoseconds deadline = kNever;
  uint64_t disturbances = 0;
  uint64_t accesses = 0;

  bool quiet() const { return !controller.nvic().any_pending_enabled(); }
  Picoseconds next_stop() const { return std::min(controller.events().next_due(), deadline); }
};

class IdlePassSkip {
 public:
  // `free_stack_from`: the RAM offset where the free stack begins at the
  // lowest (the end of the heap); the RAM size for none.
  IdlePassSkip(SkipContext& context, uint32_t free_stack_from)
      : context_(context), free_stack_from_(free_stack_from) {
    reads_.reserve(kMaxReads);
  }

  void enable(bool on) { enabled_ = on; }
  // Power-on: nothing is known of the state.
  void reset();
  // A register read of the pass under way.
  void read(uint32_t address, unsigned width, uint32_t value) {
    if (reads_.size() < kMaxReads)
      reads_.push_back({address, width, value});
    else
      reads_overflow_ = true;
  }
  // At an entry of the idle step, with `executed` instructions run: returns
  // the instructions of the passes charged.
  uint64_t at_entry(uint64_t executed);

  uint64_t entries() const { return entries_; }
  uint64_t passes() const { return passes_; }

 private:
  static constexpr size_t kMaxReads = 32;
  struct Read {
    uint32_t address;
    unsigned width;
    uint32_t value;
  };
  struct Template {
    CoreRegisterValues registers{};
    std::vector<Read> reads;
    uint64_t instructions = 0;
    std::vector<RamWriteLog::Word> free_stack_words;  // as the pass leaves them
    std::vector<RamWriteLog::Byte> free_reads;        // what it takes in from there
  };

  RamInterval free_stack_below(uint32_t stack_pointer) const;
  // Whether the next event lies two passes away at least: a pass that proves
  // a template then leaves time to skip one.
  bool worth_a_look(Picoseconds pass_time) const;
  bool pass_was_clean() const;
  bool ram_holds(std::span<const RamWriteLog::Byte> bytes) const;
  void learn(const CoreRegisterValues& registers, RamInterval free_stack, uint64_t executed);
  // Charges the passes of the template that fit; returns them.
  uint64_t repeat();
  void start_pass(const CoreRegisterValues& registers, RamInterval free_stack, uint64_t executed);

  SkipContext& context_;
  uint32_t free_stack_from_;
  bool enabled_ = true;
  uint64_t entries_ = 0, passes_ = 0;

  Picoseconds last_entry_ = 0;
  // The pass under way, if looked at.
  bool pass_started_ = false;
  CoreRegisterValues start_registers_{};
  uint64_t start_executed_ = 0;
  uint64_t start_disturbances_ = 0;
  std::vector<Read> reads_;
  bool reads_overflow_ = false;

  Template template_;
  bool at_template_ = false;  // the pass under way began in the template's state
};

class PollingSkip {
 public:
  explicit PollingSkip(SkipContext& context) : context_(context) {}

  void enable(bool on) { enabled_ = on; }
  void reset() { last_ = {}; }
  // After a register read of the instruction that brought the count of
  // executed instructions to `executed`: returns the instructions of the
  // reads charged.
  uint64_t after_read(uint32_t address, unsigned width, uint32_t value, uint64_t executed);

  uint64_t polls() const { return polls_; }

 private:
  struct LastRead {
    bool valid = false;
    uint32_t address = 0;
    unsigned width = 0;
    uint32_t value = 0;
    uint64_t access = 0, stores = 0, disturbances = 0, executed = 0;
    bool has_registers = false;
    CoreRegisterValues registers{};
  };
  bool repeats_last(uint32_t address, unsigned width, uint32_t value) const;

  SkipContext& context_;
  bool enabled_ = true;
  uint64_t polls_ = 0;
  LastRead last_;
};

}  // namespace sim
