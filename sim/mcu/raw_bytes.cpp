/*
 * Compares and copies byte ranges: byte by byte below 32 bytes, and with overlapping vectors from
 * there on. equal_bytes and copy_bytes choose the route; the wide and narrow wrappers instantiate
 * the same loops for 32-byte and 16-byte vectors. Each function on the way carries the attribute
 * that keeps the address sanitizer out, since one instrumented step would bring its checks back.
 */
#include "raw_bytes.h"

#include <cstdint>

namespace sim {
namespace {

// The loops for a vector of `Width` bytes: 64 bytes at a time without an early
// exit inside, a look for a difference every 256 bytes, and the last `Width`
// bytes as one vector that may overlap the ones before. The caller has n >= Width.
using Vector16 = uint64_t __attribute__((vector_size(16)));
using Vector32 = uint64_t __attribute__((vector_size(32)));

// The loops are forced inline so that they are compiled for the instruction set of the wrapper
// that calls them, AVX2 in the wide case.
template <typename Vector>
struct VectorLoops {
  static constexpr size_t Width = sizeof(Vector);
  static constexpr size_t kStride = 64;
  static constexpr size_t kLookEvery = 256;

  __attribute__((always_inline, no_sanitize("address"))) static void xor_into(Vector& into,
                                                                              const std::byte* a,
                                                                              const std::byte* b) {
    // memcpy of a fixed size loads from any alignment. Differing bits are ORed in and stay set, so
    // one test at the end covers all vectors gathered so far.
    Vector x, y;
    __builtin_memcpy(&x, a, Width);
    __builtin_memcpy(&y, b, Width);
    into |= x ^ y;
  }
  __attribute__((always_inline, no_sanitize("address"))) static bool zero(const Vector& v) {
    uint64_t bits = 0;
    for (size_t i = 0; i < Width / 8; ++i) bits |= v[i];
    return bits == 0;
  }
  __attribute__((always_inline, no_sanitize("address"))) static bool equal(const std::byte* a,
                                                                           const std::byte* b,
                                                                           size_t n) {
    // With 16-byte vectors the inner loop runs twice per 64 bytes, with 32-byte vectors once; each
    // pass feeds both accumulators.
    Vector d0{}, d1{};
    size_t i = 0;
    for (; i + kStride <= n; i += kStride) {
      for (size_t k = 0; k < kStride; k += 2 * Width) {
        xor_into(d0, a + i + k, b + i + k);
        xor_into(d1, a + i + k + Width, b + i + k + Width);
      }
      // True after 256, 512 and so on bytes, so a difference near the start of a long range ends
      // the loop early at the cost of few branches.
      if ((i + kStride) % kLookEvery == 0 && !zero(d0 | d1)) return false;
    }
    for (; i + Width <= n; i += Width) xor_into(d0, a + i, b + i);
    // With n = 100 and 32-byte vectors the loops cover bytes 0 to 95 and this one 68 to 99. For n
    // below Width it would start before the buffers.
    xor_into(d1, a + n - Width, b + n - Width);
    return zero(d0 | d1);
  }
  __attribute__((always_inline, no_sanitize("address"))) static void copy(std::byte* to,
                                                                          const std::byte* from,
                                                                          size_t n) {
    Vector x;
    size_t i = 0;
    for (; i + Width <= n; i += Width) {
      __builtin_memcpy(&x, from + i, Width);
      __builtin_memcpy(to + i, &x, Width);
    }
    // The tail is read from the source after the earlier stores, so the two ranges must not
    // overlap. When n is a multiple of Width, the last vector is simply copied twice.
    __builtin_memcpy(&x, from + n - Width, Width);
    __builtin_memcpy(to + n - Width, &x, Width);
  }
};

using Narrow = VectorLoops<Vector16>;

__attribute__((no_sanitize("address"))) bool equal_narrow(const std::byte* a, const std::byte* b,
                                                          size_t n) {
  return Narrow::equal(a, b, n);
}
__attribute__((no_sanitize("address"))) void copy_narrow(std::byte* to, const std::byte* from,
                                                         size_t n) {
  Narrow::copy(to, from, n);
}

#if defined(__x86_64__)
using Wide = VectorLoops<Vector32>;

// May run only where the CPU has AVX2; the callers test kWide first.
__attribute__((target("avx2"), no_sanitize("address"))) bool equal_wide(const std::byte* a,
                                                                        const std::byte* b,
                                                                        size_t n) {
  return Wide::equal(a, b, n);
}
__attribute__((target("avx2"), no_sanitize("address"))) void copy_wide(std::byte* to,
                                                                       const std::byte* from,
                                                                       size_t n) {
  Wide::copy(to, from, n);
}

// Set during static initialization. A call from an earlier initializer finds it still false and
// takes the narrow route, with the same result.
const bool kWide = __builtin_cpu_supports("avx2");
#else
// On other hosts the constant is false, so the stubs exist just to let the callers compile.
constexpr bool kWide = false;
bool equal_wide(const std::byte*, const std::byte*, size_t) {
  return false;
}
void copy_wide(std::byte*, const std::byte*, size_t) {}
#endif

}  // namespace

__attribute__((no_sanitize("address"))) bool equal_bytes(const std::byte* a, const std::byte* b,
                                                         size_t n) {
  // The limit of 32 also guarantees n >= Width for both vector sizes. Zero bytes compare equal
  // without touching memory.
  if (n < 32) {
    uint64_t rest = 0;
    for (size_t i = 0; i < n; ++i) rest |= static_cast<uint64_t>(a[i] ^ b[i]);
    return rest == 0;
  }
  return kWide ? equal_wide(a, b, n) : equal_narrow(a, b, n);
}

__attribute__((no_sanitize("address"))) void copy_bytes(std::byte* to, const std::byte* from,
                                                        size_t n) {
  if (n < 32) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
    return;
  }
  if (kWide) {
    copy_wide(to, from, n);
  } else {
    copy_narrow(to, from, n);
  }
}

}  // namespace sim
