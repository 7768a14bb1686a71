#include "warm_counter.h"

#include <cstdio>
#include <cstdlib>

#include "firmware_ram.h"
#include "main.h"

namespace fuzz {
namespace {

constexpr sim::Picoseconds kEepromWriteCycle = 10 * sim::kMicrosecond;
constexpr uint32_t kRegisterAccessCycles = 170;
constexpr size_t kHistoryLimit = 64;

sim::InstrumentConfig cheap_board() {
  sim::InstrumentConfig config;
  config.eeprom.write_cycle = kEepromWriteCycle;
  config.controller.costs.register_access = kRegisterAccessCycles;
  config.controller.skips.polling = false;
  config.history_limit = kHistoryLimit;
  return config;
}

}  // namespace

void wait_until_sent() {
  const auto sending = [] {
    return (USART2->CR1 & USART_CR1_TXEIE) != 0 || (USART2->ISR & USART_ISR_TC) == 0;
  };
  while (sending()) __WFI();  // the next frame's end wakes the core
}

void fail(const char* harness, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", harness, what.c_str());
  std::abort();
}

WarmCounter::WarmCounter(const std::function<void()>& set_up, sim::Picoseconds budget)
    : board_(cheap_board()) {
  board_.power_on_without_firmware();
  board_.call_firmware(set_up, budget);
  ram_ = sim::FirmwareRam::copy();
}

void WarmCounter::restart(std::span<const uint8_t> eeprom_image) {
  sim::FirmwareRam::restore(ram_);
  board_.eeprom().write_contents(0, eeprom_image);
  board_.eeprom().power_on();
  board_.serial().take_received();
}

bool WarmCounter::run(const std::function<void()>& call, sim::Picoseconds budget) {
  try {
    board_.call_firmware(call, budget);
  } catch (const sim::SimulatedTimeExceeded&) {
    return false;
  }
  return true;
}

std::optional<std::string> WarmCounter::hardware_fault() {
  const auto& faults = board_.hardware_faults();
  if (faults.empty()) return std::nullopt;
  return faults.front().code + ": " + faults.front().detail;
}

}  // namespace fuzz
