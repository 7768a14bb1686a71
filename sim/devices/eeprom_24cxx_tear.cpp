/*
 * Works out which bytes of an interrupted write cycle keep their old value. The elapsed share of
 * the cycle gives how many bytes are done, a seeded shuffle gives which ones, and the rest are
 * returned in their original order.
 */
#include "eeprom_24cxx_tear.h"

#include <numeric>
#include <utility>

#include "noise.h"

namespace sim {
namespace {

// Which of the cycle's bytes is programmed first, second, ...: a shuffle drawn
// from the seed and the cycle's start.
std::vector<size_t> programming_order(size_t count, Picoseconds start, uint64_t seed) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  const uint64_t stream = noise_bits(seed, static_cast<uint64_t>(start));
  // Fisher-Yates from the end: j is below i, so position i - 1 is settled once swapped.
  for (size_t i = count; i > 1; --i) {
    const size_t j = static_cast<size_t>(noise_bits(stream, i) % i);
    std::swap(order[i - 1], order[j]);
  }
  return order;
}

}  // namespace

std::vector<PageByteUpdate> bytes_left_old(const RunningWrite& write, Picoseconds cut,
                                           uint64_t seed) {
  if (cut >= write.end) return {};
  if (cut <= write.start) return write.bytes;
  const auto count = static_cast<Picoseconds>(write.bytes.size());
  // The early returns above ensure that end lies after start. With 8 bytes and a cut 2 ms into 5
  // ms, 2 * 9 / 5 rounds down to 3, so 3 bytes are new and 5 old.
  const auto taken =
      static_cast<size_t>((cut - write.start) * (count + 1) / (write.end - write.start));
  const std::vector<size_t> order = programming_order(write.bytes.size(), write.start, seed);
  std::vector<bool> old(write.bytes.size(), true);
  for (size_t k = 0; k < taken && k < order.size(); ++k) old[order[k]] = false;
  std::vector<PageByteUpdate> left;
  for (size_t i = 0; i < write.bytes.size(); ++i) {
    if (old[i]) left.push_back(write.bytes[i]);
  }
  return left;
}

}  // namespace sim
