#include "image_skips.h"

#include <cstring>

namespace sim {
namespace {

// The earliest end of the claims on what a stretch read, and of `until`.
template <typename Reads>
Picoseconds claims_end(const Stm32g431& controller, const Reads& reads, Picoseconds until) {
  for (const auto& r : reads) {
    if (until == 0) break;
    until = std::min(until, controller.stable_until(r.address, r.width, r.value));
  }
  return until;
}

}  // namespace

// ---------------------------------------------------------------- idle passes

void IdlePassSkip::reset() {
  pass_started_ = at_template_ = false;
  last_entry_ = 0;
}

RamInterval IdlePassSkip::free_stack_below(uint32_t stack_pointer) const {
  const uint64_t offset = uint64_t{stack_pointer} - context_.ram_base;
  const uint64_t end = std::clamp<uint64_t>(offset, free_stack_from_, context_.ram.size());
  return {free_stack_from_, static_cast<uint32_t>(end)};
}

bool IdlePassSkip::pass_was_clean() const {
  return context_.disturbances == start_disturbances_ && !reads_overflow_ &&
         ram_holds(context_.writes.free_reads());
}

bool IdlePassSkip::ram_holds(std::span<const RamWriteLog::Byte> bytes) const {
  return std::ranges::all_of(
      bytes, [this](const RamWriteLog::Byte& b) { return context_.ram[b.offset] == b.value; });
}

bool IdlePassSkip::worth_a_look(Picoseconds pass_time) const {
  const Picoseconds now = context_.controller.now();
  const Picoseconds next = context_.next_stop();
  return next > now && next - now >= 2 * pass_time;
}

uint64_t IdlePassSkip::at_entry(uint64_t executed) {
  ++entries_;
  if (!enabled_) return 0;
  const Picoseconds pass_time = context_.controller.now() - last_entry_;
  last_entry_ = context_.controller.now();
  // Nothing to learn from the pass just ended, and too little time before the
  // next event for the next one to prove a template that pays.
  if (!pass_started_ && !worth_a_look(pass_time)) return 0;
  CoreRegisterValues now;
  context_.read_registers(now);
  const RamInterval free_stack = free_stack_below(now[kStackPointerIndex]);
  const bool restored = pass_started_ && context_.writes.restored(free_stack);

  if (restored && at_template_ && now == template_.registers && ram_holds(template_.free_reads)) {
    // Still in the template's state.
  } else if (restored && now == start_registers_ && pass_was_clean()) {
    learn(now, free_stack, executed);
  } else {
    at_template_ = false;
  }
  const uint64_t skipped = at_template_ && context_.quiet() ? repeat() : 0;
  last_entry_ = context_.controller.now();  // after the passes charged
  if (at_template_ || worth_a_look(pass_time)) {
    start_pass(now, free_stack, executed + skipped);
  } else {
    pass_started_ = false;
    context_.writes.pause();
  }
  return skipped;
}

void IdlePassSkip::learn(const CoreRegisterValues& registers, RamInterval free_stack,
                         uint64_t executed) {
  template_.registers = registers;
  template_.reads = reads_;
  template_.instructions = executed - start_executed_;
  template_.free_stack_words.clear();
  for (const RamWriteLog::Word& w : context_.writes.words_now())
    if (free_stack.holds(w.offset, 4)) template_.free_stack_words.push_back(w);
  const auto free_reads = context_.writes.free_reads();
  template_.free_reads.assign(free_reads.begin(), free_reads.end());
  at_template_ = true;
}

uint64_t IdlePassSkip::repeat() {
  const Template& t = template_;
  const Picoseconds horizon = claims_end(context_.controller, t.reads, context_.next_stop());
  const uint64_t repeats = context_.controller.cpu().repeat_cycles_before(
      horizon, t.instructions * context_.cycles_per_instruction, t.reads.size());
  if (repeats == 0) return 0;
  for (const RamWriteLog::Word& w : t.free_stack_words)
    std::memcpy(context_.ram.data() + w.offset, &w.value, sizeof w.value);
  passes_ += repeats;
  context_.accesses += repeats * t.reads.size();
  ++context_.disturbances;
  return repeats * t.instructions;
}

void IdlePassSkip::start_pass(const CoreRegisterValues& registers, RamInterval free_stack,
                              uint64_t executed) {
  pass_started_ = true;
  start_registers_ = registers;
  start_executed_ = executed;
  start_disturbances_ = context_.disturbances;
  reads_.clear();
  reads_overflow_ = false;
  context_.writes.mark(free_stack);
}

// ---------------------------------------------------------------- polling reads

bool PollingSkip::repeats_last(uint32_t address, unsigned width, uint32_t value) const {
  return last_.valid && last_.address == address && last_.width == width && last_.value == value &&
         last_.access + 1 == context_.accesses && last_.stores == context_.writes.stores() &&
         last_.disturbances == context_.disturbances;
}

uint64_t PollingSkip::after_read(uint32_t address, unsigned width, uint32_t value,
                                 uint64_t executed) {
  if (!enabled_) return 0;
  if (!repeats_last(address, width, value)) {
    // Field by field: the registers are taken only once the read repeats.
    last_.valid = true;
    last_.address = address;
    last_.width = width;
    last_.value = value;
    last_.access = context_.accesses;
    last_.stores = context_.writes.stores();
    last_.disturbances = context_.disturbances;
    last_.executed = executed;
    last_.has_registers = false;
    return 0;
  }
  CoreRegisterValues now;
  context_.read_registers(now);
  uint64_t skipped = 0;
  if (last_.has_registers && now == last_.registers && context_.quiet()) {
    // From the same registers and RAM the same value read leads back here.
    const uint64_t loop = executed - last_.executed;
    const Picoseconds horizon =
        std::min(context_.controller.stable_until(address, width, value), context_.next_stop());
    const uint64_t repeats = context_.controller.cpu().repeat_cycles_before(
        horizon, loop * context_.cycles_per_instruction, 1);
    if (repeats > 0) {
      polls_ += repeats;
      skipped = repeats * loop;
      context_.accesses += repeats;
      ++context_.disturbances;  // no plain pass of the idle step around it
    }
  }
  last_.registers = now;
  last_.has_registers = true;
  last_.access = context_.accesses;
  last_.disturbances = context_.disturbances;
  last_.executed = executed + skipped;
  return skipped;
}

}  // namespace sim
