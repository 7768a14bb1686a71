// Memory that is rarely written, guarded instead of compared: sealing makes its
// pages read-only and tells the version in force; the first write after that
// faults, and the fault handler makes the pages writable again and counts a new
// version. A snapshot that recorded the version knows the bytes unchanged while
// the version stays. Faults anywhere else go on to the handler installed before
// (a sanitizer's, a debugger's, the default one).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

class WriteGuard {
 public:
  // Guards whole pages; `active()` is false when they are not whole pages, the
  // fault handler cannot be installed, or four other guards are in force.
  explicit WriteGuard(std::span<std::byte> pages);
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

  bool active() const { return active_; }
  std::span<const std::byte> pages() const { return pages_; }
  // Protects the pages (if a write opened them) and returns the version in
  // force. A guard that fails to protect them turns inactive for good: a
  // version recorded holds only while the guard is active.
  uint64_t seal();
  uint64_t version() const { return version_.load(std::memory_order_acquire); }

  // From the fault handler: a write to these pages opens them; false when the
  // fault is not theirs.
  bool open_for(const void* address);

 private:
  std::span<std::byte> pages_;
  bool active_ = false;
  std::atomic<bool> sealed_{false};
  std::atomic<uint64_t> version_{0};
};

}  // namespace sim
