// Field values and message helpers shared by the clock controller's sources
// (rcc.cpp, rcc_clocks.cpp, flash_power.cpp); the register bits themselves come
// from the firmware's register map.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim_time.h"

namespace sim::rcc_fields {

constexpr int kRccIrq = 4;
constexpr uint32_t kSwHsi = 1, kSwHse = 2, kSwPll = 3;
constexpr uint32_t kPllSrcHsi = 2, kPllSrcHse = 3;
// Ready flags of CIER/CIFR/CICR.
constexpr uint32_t kHsiRdyF = 1u << 3, kHseRdyF = 1u << 4, kPllRdyF = 1u << 5;

inline std::string text_mhz(Rate rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f MHz", rate.hz() * 1e-6);
  return text;
}

inline std::string text_offset(const char* what, uint32_t offset) {
  char text[48];
  std::snprintf(text, sizeof text, "%s offset 0x%02X", what, offset);
  return text;
}

}  // namespace sim::rcc_fields
