/*
 * Keeps a copy of the firmware's variables and live stack and tells later whether memory is byte
 * for byte the same again. take() packs the variable ranges end to end, and holds the rarely
 * written memory either as a copy or as a guard's version number. matches() puts the short checks
 * before the full comparison of the variables and remembers where those differed, to look there
 * first next time. Both walk the variables through one helper, so their offsets into the copy
 * agree.
 */
#include "firmware_snapshot.h"

#include <algorithm>
#include <cstdint>

#include "raw_bytes.h"

namespace sim {

// Without a list of ranges the whole RAM counts as variables.
size_t FirmwareMemory::variable_bytes() const {
  if (variables.empty()) return ram.size();
  size_t bytes = 0;
  for (const RamRange& r : variables) bytes += r.size;
  return bytes;
}

size_t FirmwareMemory::compared_bytes() const {
  return variable_bytes() + (rarely_written_guarded() ? 0 : rarely_written.size());
}

// The stack grows down, so its live part runs from the frame up to stack_top. An empty result
// means no usable stack: no frame, no known top, a frame at or above the top, or more than
// kMaxStackBytes.
std::span<const std::byte> FirmwareSnapshot::stack_part(const FirmwareMemory& memory,
                                                        const void* frame) {
  const auto* low = static_cast<const std::byte*>(frame);
  if (frame == nullptr || memory.stack_top == nullptr || low >= memory.stack_top ||
      static_cast<size_t>(memory.stack_top - low) > kMaxStackBytes)
    return {};
  return {low, static_cast<size_t>(memory.stack_top - low)};
}

// Calls `visit(part, kept)` for each part of the RAM compared, with the place of
// its copy in `kept`; stops and returns false when visit does.
template <typename Visit>
bool for_each_variable_part(const FirmwareMemory& memory, size_t& kept, Visit visit) {
  // Ranges of 16 and 8 bytes are visited with kept at 0 and 16, and kept ends at 24. It advances
  // only after a successful visit, so a complete walk leaves the total there.
  kept = 0;
  if (memory.variables.empty())
    return visit(memory.ram, kept) && ((kept += memory.ram.size()), true);
  for (const RamRange& r : memory.variables) {
    if (r.offset + r.size > memory.ram.size()) return false;
    if (!visit(memory.ram.subspan(r.offset, r.size), kept)) return false;
    kept += r.size;
  }
  return true;
}

bool FirmwareSnapshot::take(const FirmwareMemory& memory, const void* frame) {
  const auto stack = stack_part(memory, frame);
  // Cleared first and set again only at the very end, so a take() that fails midway leaves a
  // snapshot that matches() refuses.
  frame_ = nullptr;
  if (stack.empty()) return false;
  ram_.resize(memory.variable_bytes());
  stack_.resize(stack.size());
  size_t at = 0;
  const bool taken =
      for_each_variable_part(memory, at, [&](std::span<const std::byte> part, size_t kept) {
        copy_bytes(ram_.data() + kept, part.data(), part.size());
        return true;
      });
  if (!taken) return false;
  copy_bytes(stack_.data(), stack.data(), stack_.size());
  take_rarely_written(memory);
  frame_ = frame;
  return true;
}

void FirmwareSnapshot::take_rarely_written(const FirmwareMemory& memory) {
  guard_version_.reset();
  if (memory.rarely_written_guarded()) {
    // The guard is sealed before it is asked whether it is active; if it is not, the bytes are
    // copied below instead.
    const uint64_t version = memory.guard->seal();
    if (memory.guard->active()) {
      guard_version_ = version;
      rarely_written_.clear();
      return;
    }
  }
  rarely_written_.resize(memory.rarely_written.size());
  copy_bytes(rarely_written_.data(), memory.rarely_written.data(), rarely_written_.size());
}

// Follows the way the snapshot was taken: a version is compared only with a guard still in use, a
// copy only with memory of the same size.
bool FirmwareSnapshot::rarely_written_match(const FirmwareMemory& memory) const {
  if (guard_version_)
    return memory.rarely_written_guarded() && memory.guard->version() == *guard_version_;
  return rarely_written_.size() == memory.rarely_written.size() &&
         equal_bytes(rarely_written_.data(), memory.rarely_written.data(), rarely_written_.size());
}

bool FirmwareSnapshot::hinted_block_differs(const FirmwareMemory& memory) const {
  // The hint may be left from a larger snapshot, or there may be no copy yet.
  if (hint_ >= ram_.size()) return false;
  size_t at = 0;
  bool differs = false;
  for_each_variable_part(memory, at, [&](std::span<const std::byte> part, size_t kept) {
    if (hint_ < kept || hint_ >= kept + part.size()) return true;
    const size_t from = hint_ - kept;
    const size_t n = std::min(kBlockBytes, part.size() - from);
    differs = kept + part.size() <= ram_.size() &&
              !equal_bytes(part.data() + from, ram_.data() + hint_, n);
    // Ends the walk once the hinted part is found; the answer is in differs, not in the walk's
    // result.
    return false;
  });
  return differs;
}

// Notes the start of the first differing block as an offset into the packed copy. The caller has
// checked that the part lies within ram_.
void FirmwareSnapshot::remember_difference(std::span<const std::byte> part, size_t kept) const {
  for (size_t from = 0; from < part.size(); from += kBlockBytes) {
    const size_t n = std::min(kBlockBytes, part.size() - from);
    if (!equal_bytes(part.data() + from, ram_.data() + kept + from, n)) {
      hint_ = kept + from;
      return;
    }
  }
}

bool FirmwareSnapshot::matches(const FirmwareMemory& memory, const void* frame) const {
  if (frame_ == nullptr || frame != frame_ || !rarely_written_match(memory)) return false;
  // The block that differed last first: an interrupt that changed the variables
  // most often leaves the stack alike.
  if (hinted_block_differs(memory)) return false;
  const auto stack = stack_part(memory, frame);
  if (stack.size() != stack_.size() || !equal_bytes(stack.data(), stack_.data(), stack_.size()))
    return false;
  size_t at = 0;
  // The walk must also end exactly at the copy's size, or a memory with fewer variable bytes would
  // match on its beginning alone.
  return for_each_variable_part(memory, at,
                                [&](std::span<const std::byte> part, size_t kept) {
                                  if (kept + part.size() > ram_.size()) return false;
                                  if (equal_bytes(part.data(), ram_.data() + kept, part.size()))
                                    return true;
                                  remember_difference(part, kept);
                                  return false;
                                }) &&
         at == ram_.size();
}

}  // namespace sim
