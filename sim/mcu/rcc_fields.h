// Field values and message helpers shared by the clock controller's sources
// (rcc.cpp, rcc_clocks.cpp, flash_power.cpp), from the chip fact table; the
// register bits themselves come from the firmware's register map.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "g431_facts.h"
#include "sim_time.h"

namespace sim::rcc_fields {

constexpr int kRccIrq = chip_facts::irq("RCC");
constexpr uint32_t kSwHsi = chip_facts::selection("RCC", "CFGR", "SW", "HSI"),
                   kSwHse = chip_facts::selection("RCC", "CFGR", "SW", "HSE"),
                   kSwPll = chip_facts::selection("RCC", "CFGR", "SW", "PLL");
constexpr uint32_t kPllSrcHsi = chip_facts::selection("RCC", "PLLCFGR", "PLLSRC", "HSI"),
                   kPllSrcHse = chip_facts::selection("RCC", "PLLCFGR", "PLLSRC", "HSE");
// Ready flags of CIER/CIFR/CICR, at the same bits in all three.
constexpr uint32_t kHsiRdyF = chip_facts::field("RCC", "CIFR", "HSIRDYF").mask(),
                   kHseRdyF = chip_facts::field("RCC", "CIFR", "HSERDYF").mask(),
                   kPllRdyF = chip_facts::field("RCC", "CIFR", "PLLRDYF").mask();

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
