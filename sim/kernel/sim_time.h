// Simulated time and clock rates.
//
// Time is an integer number of picoseconds since power-on. A clock rate is held
// in whole micro-hertz, so that phases and edge counts are exact integers
// (phase unit: 1e-18 cycle = one micro-hertz times one picosecond). Rounding
// rule: a rate given in Hz is rounded to the nearest micro-hertz once, when it
// is set; a derived rate (PLL, divider) is rounded down to the micro-hertz;
// edge counts are rounded down and edge times rounded up to the picosecond.
#pragma once

#include <cstdint>

namespace sim {

using Picoseconds = uint64_t;
using u128 = unsigned __int128;

inline constexpr Picoseconds kNanosecond = 1000;
inline constexpr Picoseconds kMicrosecond = 1000 * kNanosecond;
inline constexpr Picoseconds kMillisecond = 1000 * kMicrosecond;
inline constexpr Picoseconds kSecond = 1000 * kMillisecond;
inline constexpr Picoseconds kNever = UINT64_MAX;

constexpr Picoseconds seconds_to_ps(double s) {
  return static_cast<Picoseconds>(s * 1e12 + 0.5);
}
constexpr double ps_to_seconds(Picoseconds t) {
  return static_cast<double>(t) * 1e-12;
}

inline constexpr uint64_t kPhasePerCycle = 1000000000000000000ull;  // 1e18

// a / b, exact, for a quotient that fits 64 bits: one division instruction where
// the host has one (x86-64 divides 128 by 64 bits), the library's otherwise.
inline uint64_t narrow_quotient(u128 a, uint64_t b) {
#if defined(__x86_64__)
  const auto high = static_cast<uint64_t>(a >> 64);
  if (high < b) {  // the quotient fits: no division fault
    uint64_t quotient, remainder;
    __asm__("divq %[b]"
            : "=a"(quotient), "=d"(remainder)
            : "a"(static_cast<uint64_t>(a)), "d"(high), [b] "rm"(b));
    return quotient;
  }
#endif
  return static_cast<uint64_t>(a / b);
}

// Whole cycles in a phase.
inline uint64_t whole_cycles(u128 phase) {
  return narrow_quotient(phase, kPhasePerCycle);
}

// Frequency in micro-hertz. Zero means a stopped clock.
class Rate {
 public:
  constexpr Rate() = default;
  static Rate from_hz(double hz);
  static constexpr Rate from_hz_exact(uint64_t hz) { return Rate(hz * 1000000u); }

  uint64_t micro_hz() const { return micro_hz_; }
  bool stopped() const { return micro_hz_ == 0; }
  double hz() const { return static_cast<double>(micro_hz_) * 1e-6; }
  // Rate times num/den, rounded down (a PLL or divider output).
  Rate scaled(uint64_t num, uint64_t den) const {
    return den == 0 ? Rate() : Rate(static_cast<uint64_t>(u128(micro_hz_) * num / den));
  }
  friend bool operator==(Rate, Rate) = default;

 private:
  explicit constexpr Rate(uint64_t micro_hz) : micro_hz_(micro_hz) {}
  uint64_t micro_hz_ = 0;
};

}  // namespace sim
