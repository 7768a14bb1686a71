// The firmware's state as the skips compare it: its variables (in the section
// of its data and bss) and the part of its stack from an entry's frame up to the
// top of the stack it runs on. An entry of the board layer pushes the callee-saved
// registers before it passes its frame on, so the frame holds the firmware's
// registers too, and the return address says where the firmware called from.
// Two points of execution with equal snapshots continue alike as long as what
// they are handed back (a register value) is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "write_guard.h"

namespace sim {

// Part of the RAM section, by offset from its start.
struct RamRange {
  size_t offset;
  size_t size;
};

// Where the firmware keeps its state on the host.
struct FirmwareMemory {
  std::span<const std::byte> ram;
  // Where in it the firmware's variables lie (what sanitizers add in between is
  // no firmware state); empty: all of it.
  std::span<const RamRange> variables;
  const std::byte* stack_top = nullptr;  // above every firmware frame; null: unknown
  // Variables outside `ram` that are rarely written: with an active guard on
  // them a snapshot records the guard's version, without one it copies them.
  std::span<const std::byte> rarely_written;
  WriteGuard* guard = nullptr;

  bool rarely_written_guarded() const { return guard != nullptr && guard->active(); }
  // The bytes of `ram` compared for the variables.
  size_t variable_bytes() const;
  // All bytes of the variables a snapshot compares (the rarely written ones unguarded).
  size_t compared_bytes() const;
};

class FirmwareSnapshot {
 public:
  // Longest stack part taken; a deeper one is not compared (no skip there).
  static constexpr size_t kMaxStackBytes = 64 * 1024;

  // Keeps the state at `frame`; false (and nothing kept) when it cannot be taken.
  bool take(const FirmwareMemory& memory, const void* frame);
  // The state at `frame` equals the kept one. The block of the variables that
  // differed last time is looked at first: what an interrupt changes tends to
  // change again, and a mismatch then costs one block, not the whole RAM.
  bool matches(const FirmwareMemory& memory, const void* frame) const;
  bool empty() const { return frame_ == nullptr; }
  const void* frame() const { return frame_; }
  void clear() { frame_ = nullptr; }

 private:
  static constexpr size_t kBlockBytes = 256;
  static constexpr size_t kNoHint = SIZE_MAX;

  static std::span<const std::byte> stack_part(const FirmwareMemory& memory, const void* frame);
  // Whether the block at `hint_` (an offset into ram_) still differs.
  bool hinted_block_differs(const FirmwareMemory& memory) const;
  // Remembers the first block of `part` (kept at `kept`) that differs.
  void remember_difference(std::span<const std::byte> part, size_t kept) const;

  // The rarely written variables: the guard's version, or a copy.
  void take_rarely_written(const FirmwareMemory& memory);
  bool rarely_written_match(const FirmwareMemory& memory) const;

  std::vector<std::byte> ram_;
  std::vector<std::byte> stack_;
  std::optional<uint64_t> guard_version_;
  std::vector<std::byte> rarely_written_;
  const void* frame_ = nullptr;
  mutable size_t hint_ = kNoHint;
};

}  // namespace sim
