#include "double_loads.h"

namespace sim {
namespace {

// Coprocessor 11 (doubles) in the second halfword.
bool of_doubles(uint16_t second) {
  return (second & 0x0F00u) == 0x0B00u;
}
bool is_vldr(uint16_t first) {
  return (first & 0xFF30u) == 0xED10u;  // 1110 1101 U D 0 1 Rn
}
bool is_vldm(uint16_t first) {
  // 1110 110 P U D W 1 Rn, increment after (P 0, U 1) or decrement before (P 1, U 0, W 1)
  if ((first & 0xFE10u) != 0xEC10u) return false;
  const bool p = (first & 0x0100u) != 0, u = (first & 0x0080u) != 0, w = (first & 0x0020u) != 0;
  return (!p && u) || (p && !u && w);
}

}  // namespace

std::optional<unsigned> doubles_load_base(uint16_t first, uint16_t second) {
  if (!of_doubles(second) || !(is_vldr(first) || is_vldm(first))) return std::nullopt;
  return first & 0xFu;
}

DoublesLoaded doubles_loaded(uint16_t first, uint16_t second, uint32_t base) {
  const uint32_t words = second & 0xFFu;
  if (is_vldr(first)) {
    const bool up = (first & 0x0080u) != 0;
    const uint32_t at = up ? base + words * 4 : base - words * 4;
    return {at, at + 8};
  }
  const bool before = (first & 0x0100u) != 0;
  const uint32_t at = before ? base - words * 4 : base;
  return {at, at + words * 4};
}

}  // namespace sim
