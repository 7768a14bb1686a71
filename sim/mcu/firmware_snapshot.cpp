#include "firmware_snapshot.h"

namespace sim {
namespace {

// Loops the address sanitizer does not check: the RAM section and the stack hold
// its red zones between the firmware's variables. They go 64 bytes at a time in
// four of the compiler's 16-byte vectors (SSE2 or NEON underneath); the last 16
// bytes go as one vector that may overlap the ones before.
using Vector = uint64_t __attribute__((vector_size(16)));
constexpr size_t kWidth = sizeof(Vector);
constexpr size_t kStride = 4 * kWidth;
constexpr size_t kEarlyOut = 4 * kStride;  // a difference ends the look at the next such boundary

__attribute__((no_sanitize("address"), always_inline)) inline Vector load(const std::byte* p) {
  Vector v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

__attribute__((no_sanitize("address"), always_inline)) inline void store(std::byte* p, Vector v) {
  __builtin_memcpy(p, &v, sizeof v);
}

__attribute__((no_sanitize("address"))) bool equal_bytes(const std::byte* a, const std::byte* b,
                                                         size_t n) {
  if (n < kWidth) {
    uint64_t rest = 0;
    for (size_t i = 0; i < n; ++i) rest |= static_cast<uint64_t>(a[i] ^ b[i]);
    return rest == 0;
  }
  size_t i = 0;
  Vector d0{}, d1{}, d2{}, d3{};
  for (; i + kStride <= n; i += kStride) {
    d0 |= load(a + i) ^ load(b + i);
    d1 |= load(a + i + kWidth) ^ load(b + i + kWidth);
    d2 |= load(a + i + 2 * kWidth) ^ load(b + i + 2 * kWidth);
    d3 |= load(a + i + 3 * kWidth) ^ load(b + i + 3 * kWidth);
    if ((i + kStride) % kEarlyOut == 0) {
      const Vector d = d0 | d1 | d2 | d3;
      if ((d[0] | d[1]) != 0) return false;
    }
  }
  for (; i + kWidth <= n; i += kWidth) d0 |= load(a + i) ^ load(b + i);
  d1 |= load(a + n - kWidth) ^ load(b + n - kWidth);
  const Vector d = d0 | d1 | d2 | d3;
  return (d[0] | d[1]) == 0;
}

__attribute__((no_sanitize("address"))) void copy_bytes(std::byte* to, const std::byte* from,
                                                        size_t n) {
  if (n < kWidth) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
    return;
  }
  size_t i = 0;
  for (; i + kStride <= n; i += kStride) {
    const Vector x0 = load(from + i), x1 = load(from + i + kWidth),
                 x2 = load(from + i + 2 * kWidth), x3 = load(from + i + 3 * kWidth);
    store(to + i, x0);
    store(to + i + kWidth, x1);
    store(to + i + 2 * kWidth, x2);
    store(to + i + 3 * kWidth, x3);
  }
  for (; i + kWidth <= n; i += kWidth) store(to + i, load(from + i));
  store(to + n - kWidth, load(from + n - kWidth));
}

}  // namespace

size_t FirmwareMemory::variable_bytes() const {
  if (variables.empty()) return ram.size();
  size_t bytes = 0;
  for (const RamRange& r : variables) bytes += r.size;
  return bytes;
}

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
  frame_ = frame;
  return true;
}

bool FirmwareSnapshot::matches(const FirmwareMemory& memory, const void* frame) const {
  if (frame_ == nullptr || frame != frame_) return false;
  const auto stack = stack_part(memory, frame);
  if (stack.size() != stack_.size() || !equal_bytes(stack.data(), stack_.data(), stack_.size()))
    return false;
  size_t at = 0;
  return for_each_variable_part(memory, at,
                                [&](std::span<const std::byte> part, size_t kept) {
                                  return kept + part.size() <= ram_.size() &&
                                         equal_bytes(part.data(), ram_.data() + kept, part.size());
                                }) &&
         at == ram_.size();
}

}  // namespace sim
