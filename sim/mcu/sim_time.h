// Simulated time and clock rates.
//
// Time is an integer number of picoseconds since power-on. A clock rate is held
// as cycles per picosecond in Q64 fixed point (the value times 2^64), so that
// phases and edge counts can be computed exactly with 128-bit integers. Rounding
// rule: a rate given in Hz is rounded to the nearest Q64 step once, when it is
// set; everything derived from it (edge counts, edge times) is exact integer
// arithmetic on that rate, edge counts rounded down and edge times rounded up.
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

constexpr Picoseconds seconds_to_ps(double s) { return static_cast<Picoseconds>(s * 1e12 + 0.5); }
constexpr double ps_to_seconds(Picoseconds t) { return static_cast<double>(t) * 1e-12; }

// Cycles per picosecond, Q64. Zero means a stopped clock.
class Rate {
 public:
  constexpr Rate() = default;
  static Rate from_q64(uint64_t q) { return Rate(q); }
  static Rate from_hz(double hz);
  static Rate from_hz_exact(uint64_t hz) { return Rate(static_cast<uint64_t>((u128(hz) << 64) / 1000000000000ull)); }

  uint64_t q64() const { return q_; }
  bool stopped() const { return q_ == 0; }
  double hz() const;
  // Rate times num/den, rounded down (a PLL or divider output).
  Rate scaled(uint64_t num, uint64_t den) const {
    return den == 0 ? Rate() : Rate(static_cast<uint64_t>(u128(q_) * num / den));
  }
  friend bool operator==(Rate, Rate) = default;

 private:
  explicit constexpr Rate(uint64_t q) : q_(q) {}
  uint64_t q_ = 0;
};

}  // namespace sim
