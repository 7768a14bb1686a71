#include "warm_counter.h"

#include <cstdio>
#include <cstdlib>

#include "firmware_ram.h"
#include "main.h"

namespace fuzz {
namespace {

constexpr uint32_t kBoardCallCycles = 170;  // 1 us at 170 MHz
constexpr size_t kHistoryLimit = 64;

sim::InstrumentConfig cheap_board() {
  sim::InstrumentConfig config;
  config.eeprom_past_the_bus = true;
  config.delays_past_the_timer = true;
  config.controller.costs.register_access = kBoardCallCycles;
  config.controller.costs.intrinsic = kBoardCallCycles;
  config.controller.skips.polling = false;
  config.history_limit = kHistoryLimit;
  return config;
}

}  // namespace

void wait_until_sent() {
  // While bytes wait in the ring, the transmit interrupt wakes the core. With
  // interrupts held off from the test to the WFI, the interrupt that sends the
  // last byte cannot come in between and leave the core asleep for good.
  bool ring_busy = true;
  while (ring_busy) {
    __disable_irq();
    ring_busy = (USART2->CR1 & USART_CR1_TXEIE) != 0;
    if (ring_busy) __WFI();
    __enable_irq();
  }
  // The frames still in TDR and the shift register, two at most: nothing
  // interrupts at TC, so it is polled.
  while ((USART2->ISR & USART_ISR_TC) == 0) {
  }
}

void fail(const char* harness, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", harness, what.c_str());
  std::abort();
}

WarmCounter::WarmCounter(const std::function<void()>& set_up, sim::Picoseconds budget)
    : board_(cheap_board()) {
  board_.controller().usart2().send_off_the_line(true);
  board_.power_on_without_firmware();
  board_.call_firmware(set_up, budget);
  // The HAL's 1 ms tick stops: the firmware's own code never reads it, and its
  // interrupts would fall at other moments of each run, simulated time going on
  // from run to run. A tick pending at the stop is taken by the NOP.
  board_.call_firmware(
      [] {
        SysTick->CTRL = 0;
        __NOP();
      },
      budget);
  ram_ = sim::FirmwareRam::copy();
}

void WarmCounter::restart(std::span<const uint8_t> eeprom_image) {
  sim::FirmwareRam::restore(ram_);
  board_.eeprom().write_contents(0, eeprom_image);
  board_.eeprom().power_on();
  // The display: a command that redraws writes to it (on a port not set up
  // for it), and its state would otherwise carry over into the next run.
  board_.display().power_on();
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
