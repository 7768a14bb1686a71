// Counter-based pseudo-random numbers: the value for (seed, index) is fixed, so
// a result does not depend on how often or in which order a model asked.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace sim {

// SplitMix64 finaliser over seed and index.
constexpr uint64_t noise_bits(uint64_t seed, uint64_t index) {
  uint64_t z = seed * 0x9E3779B97F4A7C15ull + index * 0xD1B54A32D192ED03ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in [0, 1).
constexpr double noise_unit(uint64_t seed, uint64_t index) {
  return static_cast<double>(noise_bits(seed, index) >> 11) * 0x1.0p-53;
}

// Standard normal for (seed, n): Box-Muller over the uniform values 2 n and 2 n + 1.
inline double noise_gaussian(uint64_t seed, uint64_t n) {
  const double u1 = noise_unit(seed, 2 * n);
  const double u2 = noise_unit(seed, 2 * n + 1);
  return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace sim
